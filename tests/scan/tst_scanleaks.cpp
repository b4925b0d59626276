#include "platform/Beep.h"
#include "scan/ScanController.h"
#include "tests/scan/RecordingScanView.h"
#include "tests/support/FakeIcmpService.h"

#include <QObject>
#include <QTest>

// Run under LeakSanitizer: every worker object, every ping component and every
// echo handle of 20 whole-network runs is released.
class TestScanLeaks : public QObject
{
    Q_OBJECT

private slots:
    void twentyRunsOf254Hosts();
};

void TestScanLeaks::twentyRunsOf254Hosts()
{
    platform::SetBeepHook([](uint32_t, uint32_t) {});
    FakeIcmpService fake;
    for (int i = 1; i <= 254; i += 11)
        fake.setAnswer("192.168.0." + std::to_string(i), FakeIcmpService::reply());
    RecordingScanView view;
    view.edit1 = "192.168.0.0";
    view.noSound = false;
    {
        TScanController controller(view);
        for (int run = 1; run <= 20; ++run) {
            view.caption = "ping"; // past the sixth run the button would close the program
            controller.Button1Click();
            QTRY_VERIFY_WITH_TIMEOUT(controller.LiveWorkerCount() == 0, 120000);
            QCOMPARE(controller.RunsCompleted, run);
            QCOMPARE(view.count("24 hosts found"), 1);
        }
    }
    QCOMPARE(fake.openHandles(), 0);
    QCOMPARE(fake.createCount(), 20 * 254);
    platform::SetBeepHook(nullptr);
}

QTEST_GUILESS_MAIN(TestScanLeaks)
#include "tst_scanleaks.moc"
