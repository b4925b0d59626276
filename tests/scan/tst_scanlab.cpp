// A real sweep of the lab's /24: kernel-answered hosts, hosts answered late by
// the lab's responder, the scanner itself, and silence everywhere else.
#include "platform/Beep.h"
#include "scan/ScanController.h"
#include "tests/scan/RecordingScanView.h"

#include <QObject>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace {

QStringList fromEnvironment(const char* name)
{
    return QString::fromLocal8Bit(std::getenv(name)).split(' ', Qt::SkipEmptyParts);
}

} // namespace

class TestScanLab : public QObject
{
    Q_OBJECT

private slots:
    void sweepFindsExactlyTheAnsweringHosts();
};

void TestScanLab::sweepFindsExactlyTheAnsweringHosts()
{
    // Without LAB_NET the test skips, so it only runs where the lab script supplies the network
    // prefix.
    const QString net = QString::fromLocal8Bit(std::getenv("LAB_NET"));
    if (net.isEmpty())
        QSKIP("runs inside the test lab (tests/lab/lab.sh)");
    QStringList expected = fromEnvironment("LAB_LIVE") + fromEnvironment("LAB_SLOW") + fromEnvironment("LAB_SCANNER");
    // The live, slow and scanner lists together must name nine hosts, the same nine that the log
    // and the "9 hosts found" summary must show.
    QCOMPARE(expected.size(), 9);

    // A no-op beep hook keeps found hosts silent during the sweep; it is cleared again after the
    // run.
    platform::SetBeepHook([](uint32_t, uint32_t) {});
    RecordingScanView view;
    view.edit1 = (net + ".0").toStdString();
    // A host count of 255 on a .0 address plans 254 workers, which FinishedCount checks below.
    view.chosts = 255;
    view.timeoutTag = 500;
    view.realSleep = true;
    TScanController controller(view);

    controller.Button1Click();
    QTRY_VERIFY_WITH_TIMEOUT(controller.RunDone, 60000);
    // Waits until every worker is also released, not only for the run's end.
    QTRY_VERIFY_WITH_TIMEOUT(controller.LiveWorkerCount() == 0, 10000);
    platform::SetBeepHook(nullptr);

    QStringList found;
    // Level-3 lines are the found-host lines, one per answering host.
    for (const std::string& text : view.textsAt(3))
        found.push_back(QString::fromStdString(text));
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(found, expected);
    QCOMPARE(controller.FoundCount(), 9);
    QCOMPARE(controller.FinishedCount(), 254);
    QCOMPARE(view.count("9 hosts found"), 1);
    // Each expected host must answer both of its two echoes.
    for (const QString& host : expected)
        QCOMPARE(view.count(host.toStdString() + ";  ( 2/2 )"), 1);
    // One silent address must log a result with none of its two echoes answered.
    QCOMPARE(view.count(net.toStdString() + ".77;  ( 0/2 )"), 1);
    QVERIFY(view.idle());
}

QTEST_GUILESS_MAIN(TestScanLab)
#include "tst_scanlab.moc"
