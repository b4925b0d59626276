// Real IPv6 runs of the scan controller on the IPv6 lab's link
// (tests/lab/lab6.sh), through ping sockets and through raw sockets: one
// global host, one link-local host with its zone, names with IPv6 addresses
// only and with both, a link sweep of ff02::1%eth0 and a bad interface.
#include "platform/Beep.h"
#include "platform/IcmpService.h"
#include "scan/ScanController.h"
#include "tests/scan/RecordingScanView.h"

#include <QObject>
#include <QTest>

#include <algorithm>
#include <cstdlib>

Q_DECLARE_METATYPE(platform::IcmpSocketMode)

namespace {

QStringList fromEnvironment(const char* name)
{
    return QString::fromLocal8Bit(std::getenv(name)).split(' ', Qt::SkipEmptyParts);
}

void addModes()
{
    QTest::addColumn<platform::IcmpSocketMode>("mode");
    QTest::newRow("ping socket") << platform::IcmpSocketMode::PingSocketOnly;
    QTest::newRow("raw socket") << platform::IcmpSocketMode::RawSocketOnly;
}

// One run of the controller to its end, with the echo sockets of `mode`.
void runToEnd(TScanController& controller, platform::IcmpSocketMode mode)
{
    platform::SetIcmpSocketMode(mode);
    controller.Button1Click();
    QTRY_VERIFY_WITH_TIMEOUT(controller.RunDone, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(controller.LiveWorkerCount() == 0, 10000);
    platform::SetIcmpSocketMode(platform::IcmpSocketMode::Auto);
}

} // namespace

class TestIpv6Lab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QString::fromLocal8Bit(std::getenv("LAB_NET6")).isEmpty())
            QSKIP("runs inside the IPv6 test lab (tests/lab/lab6.sh)");
        platform::SetBeepHook([this](uint32_t frequency, uint32_t) { m_beeps.push_back(frequency); });
    }
    void cleanupTestCase() { platform::SetBeepHook(nullptr); }
    void init() { m_beeps.clear(); }

    void singleHost_data();
    void singleHost();
    void linkSweepListsEachHostOnce_data() { addModes(); }
    void linkSweepListsEachHostOnce();
    void badInterfaceEndsTheRun();

private:
    std::vector<uint32_t> m_beeps; // the worker's beeps are sounded on its thread, after the run they are read
};

void TestIpv6Lab::singleHost_data()
{
    QTest::addColumn<platform::IcmpSocketMode>("mode");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("pinged"); // the address the engine pinged, empty for none
    for (const auto& [name, mode] : { std::pair("ping", platform::IcmpSocketMode::PingSocketOnly),
             std::pair("raw", platform::IcmpSocketMode::RawSocketOnly) }) {
        QTest::addRow("%s: global", name) << mode << QStringLiteral("fd77::1") << QStringLiteral("fd77::1");
        QTest::addRow("%s: link-local with zone", name)
            << mode << QStringLiteral("fe80::2%eth0") << QStringLiteral("fe80::2%eth0");
        QTest::addRow("%s: name with an AAAA record only", name)
            << mode << QStringLiteral("v6only.lab") << QStringLiteral("fd77::2");
        // A name with an IPv4 address stays IPv4, whatever else it has.
        QTest::addRow("%s: name with both", name)
            << mode << QStringLiteral("both.lab") << QStringLiteral("127.0.0.1");
        QTest::addRow("%s: silent host", name) << mode << QStringLiteral("fd77::9") << QString();
    }
}

void TestIpv6Lab::singleHost()
{
    QFETCH(platform::IcmpSocketMode, mode);
    QFETCH(QString, target);
    QFETCH(QString, pinged);
    RecordingScanView view;
    view.edit1 = target.toStdString();
    view.chosts = 1;
    view.timeoutTag = 500;
    view.noSound = false;
    TScanController controller(view);
    runToEnd(controller, mode);

    const bool found = !pinged.isEmpty();
    QCOMPARE(view.count("pinging single host"), 1);
    QCOMPARE(view.count(target.toStdString() + (found ? ";  ( 2/2 )" : ";  ( 0/2 )")), 1);
    QCOMPARE(view.count(found ? "1 hosts found" : "0 hosts found"), 1);
    const std::vector<std::string> foundLines = view.textsAt(3);
    QCOMPARE(foundLines.size(), size_t(found ? 1 : 0));
    if (found) {
        QCOMPARE(QString::fromStdString(foundLines.front()), target); // the found line as typed
        const auto line = std::find_if(
            view.log.begin(), view.log.end(), [](const RecordingScanView::Line& l) { return l.level == 3; });
        QCOMPARE(QString::fromStdString(line->address), pinged);
    }
    QCOMPARE(m_beeps.size(), size_t(found ? 1 : 0));
    QVERIFY(view.idle());
}

void TestIpv6Lab::linkSweepListsEachHostOnce()
{
    QFETCH(platform::IcmpSocketMode, mode);
    RecordingScanView view;
    view.edit1 = "ff02::1%eth0";
    view.chosts = 255; // a link sweep is one host started, whatever the count
    view.timeoutTag = 500;
    view.noSound = false;
    TScanController controller(view);
    runToEnd(controller, mode);

    // Every host of the link that answers, the scanner itself included; the
    // quiet one does not answer.
    QStringList expected;
    for (const QString& host : fromEnvironment("LAB6_HOSTS_LINK_LOCAL") + fromEnvironment("LAB6_SCANNER"))
        expected.push_back(host + "%eth0");
    QCOMPARE(expected.size(), 4);
    QStringList found;
    for (const RecordingScanView::Line& line : view.log) {
        if (line.level != 3)
            continue;
        found.push_back(QString::fromStdString(line.text));
        QCOMPARE(line.address, line.text);
    }
    QStringList sortedFound = found;
    std::sort(sortedFound.begin(), sortedFound.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(sortedFound, expected);
    QCOMPARE(controller.FoundCount(), 4);
    QCOMPARE(view.count("pinging every host on eth0"), 1);
    QCOMPARE(view.count("ff02::1%eth0;  ( 2/2 )"), 1);
    QCOMPARE(view.count("4 hosts found"), 1);
    QCOMPARE(view.gauge1Max, 1);
    QCOMPARE(view.gauge2Max, 1);
    QCOMPARE(view.gauge1, 1);
    QCOMPARE(view.gauge2, 1);
    // One rising beep per host.
    QCOMPARE(m_beeps, (std::vector<uint32_t> { 440, 480, 520, 560 }));
    QVERIFY(view.idle());
}

void TestIpv6Lab::badInterfaceEndsTheRun()
{
    RecordingScanView view;
    view.edit1 = "ff02::1%eth9";
    view.chosts = 1;
    TScanController controller(view);
    controller.Button1Click();
    QCOMPARE(view.count("Unknown interface eth9 (interfaces: lo, eth0)"), 1);
    QCOMPARE(controller.StartedCount, 0);
    QCOMPARE(controller.LiveWorkerCount(), 0);
    QVERIFY(view.idle());
    QCOMPARE(view.countPrefix("0 hosts found"), 0);
}

QTEST_GUILESS_MAIN(TestIpv6Lab)
#include "tst_ipv6lab.moc"
