// Local network detection: the class-C network text, the address fallbacks
// and the system sources behind them. Nothing here sends a packet.
#include "platform/Sockets.h"
#include "platform/System.h"
#include "ui/Edit.h"
#include "ui/LocalNetwork.h"
#include "ui/MenuItem.h"
#include "ui/Sondrix2U.h"

#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <unistd.h>

// Replaces the system's address sources with lambdas, so each fallback step can be driven
// directly.
class TestLocalNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void classCNetwork_data();
    void classCNetwork();
    void fallbacks_data();
    void fallbacks();
    void aggiornaClasseIP();
    void defaultRouteInterface_data();
    void defaultRouteInterface();
    void computerNameWhole();
    void resolveThroughSockets();

private:
    QTemporaryDir m_config;
};

void TestLocalNetwork::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

void TestLocalNetwork::cleanup()
{
    // Puts the real sources back and clears any injected startup failure, so the fakes of one test
    // never reach the next.
    SetLocalAddressSources(SystemLocalAddressSources());
    platform::SetStartupFailure(0);
}

void TestLocalNetwork::classCNetwork_data()
{
    // The network text is the address up to and including its last dot, searching all but the
    // final character, followed by "0". An address with no dot gives ".0".
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("network");
    QTest::newRow("192.168.1.37") << "192.168.1.37" << "192.168.1.0";
    QTest::newRow("10.0.0.5") << "10.0.0.5" << "10.0.0.0";
    QTest::newRow("172.16.254.200") << "172.16.254.200" << "172.16.254.0";
    QTest::newRow("empty") << "" << ".0";
    QTest::newRow("one character") << "7" << ".0";
    QTest::newRow("no dot") << "localhost" << ".0";
    // The last character is never looked at.
    QTest::newRow("trailing dot") << "10.1.2." << "10.1.0";
}

void TestLocalNetwork::classCNetwork()
{
    QFETCH(QString, address);
    QFETCH(QString, network);
    QCOMPARE(ClassCNetwork(address), network);
}

void TestLocalNetwork::fallbacks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("resolved");
    QTest::addColumn<QString>("defaultRoute");
    QTest::addColumn<QString>("firstInterface");
    QTest::addColumn<QString>("address");
    // Fallback order: the resolved host name, unless it is empty or a 127.x address; then the
    // default route's address; then the first interface's; then an empty string.
    QTest::newRow("name resolves")
        << "a-rather-long-host-name" << "192.168.1.37" << "10.0.0.5" << "172.16.0.9" << "192.168.1.37";
    QTest::newRow("name maps to 127.0.1.1") << "box" << "127.0.1.1" << "10.0.0.5" << "172.16.0.9" << "10.0.0.5";
    QTest::newRow("name does not resolve") << "box" << "" << "10.0.0.5" << "172.16.0.9" << "10.0.0.5";
    QTest::newRow("no default route") << "box" << "127.0.0.1" << "" << "172.16.0.9" << "172.16.0.9";
    QTest::newRow("name unreadable") << "" << "192.168.1.37" << "10.0.0.5" << "" << "10.0.0.5";
    QTest::newRow("nothing at all") << "box" << "127.0.1.1" << "" << "" << "";
}

void TestLocalNetwork::fallbacks()
{
    QFETCH(QString, name);
    QFETCH(QString, resolved);
    QFETCH(QString, defaultRoute);
    QFETCH(QString, firstInterface);
    QFETCH(QString, address);
    QStringList resolvedNames;
    SetLocalAddressSources({ [&] { return name.toStdString(); },
        [&](const std::string& n) {
            resolvedNames << QString::fromStdString(n);
            return resolved.toStdString();
        },
        [&] { return defaultRoute.toStdString(); }, [&] { return firstInterface.toStdString(); } });
    // The text is pre-filled to show that GetLocalAddress overwrites it, even when the result is
    // empty.
    std::string text = "left over";
    GetLocalAddress(text);
    QCOMPARE(QString::fromStdString(text), address);
    QCOMPARE(resolvedNames, name.isEmpty() ? QStringList() : QStringList { name });
}

// Creating TForm1 runs detection once. Both aggiornaClasseIP and the menu item's click handler run
// it again with the current sources, and an empty address gives ".0".
void TestLocalNetwork::aggiornaClasseIP()
{
    std::string address = "192.168.1.37";
    SetLocalAddressSources({ [] { return std::string("box"); }, [&](const std::string&) { return address; },
        [] { return std::string(); }, [] { return std::string(); } });
    TForm1 form;
    // The window's creation fills the empty field.
    QCOMPARE(form.Edit1->text(), QStringLiteral("192.168.1.0"));

    address = "10.0.0.5";
    form.aggiornaClasseIP();
    QCOMPARE(form.Edit1->text(), QStringLiteral("10.0.0.0"));
    address.clear();
    form.updateipclassnet2ping1Click(form.updateipclassnet2ping1);
    QCOMPARE(form.Edit1->text(), QStringLiteral(".0"));
}

void TestLocalNetwork::defaultRouteInterface_data()
{
    const QString heading = QStringLiteral(
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("iface");
    // A default route has destination 00000000 and must be marked up. The row with flags 0002 is
    // treated as down. Among default routes, the lowest metric wins; with none, the result is
    // empty.
    QTest::newRow("one default route") << heading
            + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
              "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
                                       << "eth0";
    QTest::newRow("lowest metric wins") << heading
            + "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
              "eth1\t00000000\t01004D0A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                                        << "eth1";
    QTest::newRow("route that is down") << heading
            + "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n" << "";
    QTest::newRow("no default route") << heading + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
                                      << "";
    QTest::newRow("empty table") << QString() << "";
}

void TestLocalNetwork::defaultRouteInterface()
{
    QFETCH(QString, table);
    QFETCH(QString, iface);
    QCOMPARE(QString::fromStdString(platform::DefaultRouteInterface(table.toStdString())), iface);
}

// GetComputerNameA follows the Windows convention. Given too small a buffer, it returns false and
// sets size to the length needed including the terminator. On success, size is the length without
// the terminator.
void TestLocalNetwork::computerNameWhole()
{
    char host[HOST_NAME_MAX + 1] = {};
    QCOMPARE(gethostname(host, HOST_NAME_MAX), 0);
    const QString expected = QString::fromLatin1(host);
    char tiny[2] = {};
    uint32_t size = sizeof tiny;
    // The small-buffer check applies only to names of two or more characters, since a
    // one-character name fits in two bytes.
    if (expected.size() >= 2) {
        QVERIFY(!platform::GetComputerNameA(tiny, &size));
        QCOMPARE(size, uint32_t(expected.size() + 1));
    }
    char buffer[platform::MAX_COMPUTERNAME_LENGTH + 1] = {};
    size = sizeof buffer;
    QVERIFY(platform::GetComputerNameA(buffer, &size));
    QCOMPARE(QString::fromLatin1(buffer), expected);
    QCOMPARE(size, uint32_t(expected.size()));
    QCOMPARE(QString::fromStdString(SystemLocalAddressSources().computerName()), expected);
}

void TestLocalNetwork::resolveThroughSockets()
{
    // A numeric address resolves to itself. With a startup failure injected, resolve returns an
    // empty string.
    const auto resolve = SystemLocalAddressSources().resolve;
    QCOMPARE(QString::fromStdString(resolve("127.0.0.1")), QStringLiteral("127.0.0.1"));
    const int startups = platform::StartupCount();
    platform::SetStartupFailure(platform::WSASYSNOTREADY);
    QCOMPARE(QString::fromStdString(resolve("127.0.0.1")), QString());
    platform::SetStartupFailure(0);
    // Every successful start was balanced.
    QCOMPARE(platform::StartupCount(), startups);
}

QTEST_MAIN(TestLocalNetwork)
#include "tst_localnetwork.moc"
