// The real window on the IPv6 lab's link (tests/lab/lab6.sh): the log of a
// link sweep of ff02::1%eth0 as the user sees it, and what a click on a found
// IPv6 line opens.
#include "platform/Beep.h"
#include "platform/Shell.h"
#include "scan/ScanController.h"
#include "ui/Edit.h"
#include "ui/Gauge.h"
#include "ui/ImageButton.h"
#include "ui/Label.h"
#include "ui/RxSpinEdit.h"
#include "ui/LocalNetwork.h"
#include "ui/Sondrix2U.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

const QString crlf = QStringLiteral("\r\n");

} // namespace

class TestWindowIpv6Lab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QString::fromLocal8Bit(std::getenv("LAB_NET6")).isEmpty())
            QSKIP("runs inside the IPv6 test lab (tests/lab/lab6.sh)");
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        // The address field is filled from a made-up network: only ever shown, never pinged.
        SetLocalAddressSources({ [] { return std::string("box"); },
            [](const std::string&) { return std::string("192.168.77.37"); }, [] { return std::string(); },
            [] { return std::string(); } });
        platform::SetBeepHook([](uint32_t, uint32_t) {});
        platform::SetShellExecuteHook(
            [this](const std::string&, const std::string& file, const std::string&, const std::string&, int) {
                m_opened.push_back(QString::fromStdString(file));
                return true;
            });
    }

    void init()
    {
        m_opened.clear();
        m_form = std::make_unique<TForm1>();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    void cleanup()
    {
        QTRY_COMPARE(m_form->scanController()->LiveWorkerCount(), 0);
        m_form.reset();
    }

    void linkSweepLog();
    void clickOpensGlobalAddressOnly();

private:
    // Presses ping for the target and waits for the run's summary.
    void sweep(const QString& target, const QString& summary)
    {
        m_form->Edit1->setText(target);
        QTest::mouseClick(m_form->bPing, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_form->LogLines().contains(summary), 20000);
        QTRY_VERIFY(m_form->bPing->isEnabled());
    }
    // A click acts on what the screen shows: the log's last lines reach it
    // with the next frame.
    void clickRow(int row)
    {
        QTRY_COMPARE(m_form->labelInfo->screenCaption(), m_form->labelInfo->Caption());
        QTest::mouseClick(m_form->labelInfo, Qt::LeftButton, {}, QPoint(30, row * 17 + 8));
    }

    QTemporaryDir m_config;
    std::unique_ptr<TForm1> m_form;
    QStringList m_opened;
};

void TestWindowIpv6Lab::linkSweepLog()
{
    m_form->chosts->setValue(255); // a link sweep is one host whatever the count
    sweep(QStringLiteral("ff02::1%eth0"), QStringLiteral("4 hosts found"));

    // The default log: the heading, one line per host that answered, the summary.
    QStringList lines = m_form->LogLines();
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.first(), QStringLiteral("pinging every host on eth0"));
    QCOMPARE(lines.last(), QStringLiteral("4 hosts found"));
    QStringList hosts = lines.mid(1, 4);
    std::sort(hosts.begin(), hosts.end());
    QCOMPARE(hosts,
        QStringList({ "fe80::1%eth0", "fe80::2%eth0", "fe80::200%eth0", "fe80::3%eth0" }));
    QCOMPARE(m_form->labelInfo->Caption(), crlf + lines.join(crlf));
    QCOMPARE(m_form->Gauge1->PercentDone(), 100);
    QCOMPARE(m_form->Gauge2->PercentDone(), 100);

    // A host known by its zone opens nothing: no browser takes it.
    clickRow(2);
    QVERIFY(m_opened.isEmpty());
}

void TestWindowIpv6Lab::clickOpensGlobalAddressOnly()
{
    m_form->chosts->setValue(1); // a single host's run ends with its summary at count 1
    sweep(QStringLiteral("fd77::1"), QStringLiteral("1 hosts found"));
    QCOMPARE(m_form->LogLines(), QStringList({ "pinging single host", "fd77::1", "1 hosts found" }));
    clickRow(2);
    QCOMPARE(m_opened, QStringList { "http://[fd77::1]/" });
}

QTEST_MAIN(TestWindowIpv6Lab)
#include "tst_windowipv6lab.moc"
