/*
 * Tests the socket layer: inet_addr and inet_ntoa parsing and formatting, the counted WSAStartup
 * and WSACleanup pair, gethostbyname through an installable resolver hook, and per-thread
 * last-error state. cleanup clears the resolver hook and any injected startup failure after each
 * test function, so a fake resolver or failure code never reaches the next one. The threaded tests
 * release their threads together with a barrier, count mismatches in an atomic and check that
 * count on the main thread after joining.
 */
#include "platform/IcmpApi.h"
#include "platform/Sockets.h"

#include <QTest>

#include <atomic>
#include <barrier>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

Q_DECLARE_METATYPE(uint32_t)

class TestSockets : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        SetResolverHook({});
        SetStartupFailure(0);
    }

    void inetAddr_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected"); // dotted, or empty for INADDR_NONE

        QTest::newRow("loopback") << QByteArray("127.0.0.1") << QByteArray("127.0.0.1");
        QTest::newRow("network") << QByteArray("192.168.0.0") << QByteArray("192.168.0.0");
        QTest::newRow("zeros") << QByteArray("0.0.0.0") << QByteArray("0.0.0.0");
        QTest::newRow("high octets") << QByteArray("254.253.1.255") << QByteArray("254.253.1.255");
        // A leading zero is read as decimal, so 010 gives 10, not an octal value.
        QTest::newRow("leading zero") << QByteArray("010.0.0.1") << QByteArray("10.0.0.1");
        // The all-ones address and a failed parse give the same INADDR_NONE_VALUE, so inet_addr
        // alone cannot tell them apart.
        QTest::newRow("all ones is the marker") << QByteArray("255.255.255.255") << QByteArray();
        QTest::newRow("octet above 255") << QByteArray("256.1.1.1") << QByteArray();
        QTest::newRow("three octets") << QByteArray("10.0.1") << QByteArray();
        QTest::newRow("five octets") << QByteArray("1.2.3.4.5") << QByteArray();
        QTest::newRow("empty") << QByteArray("") << QByteArray();
        QTest::newRow("empty octet") << QByteArray("1..2.3") << QByteArray();
        QTest::newRow("trailing dot") << QByteArray("1.2.3.4.") << QByteArray();
        QTest::newRow("leading space") << QByteArray(" 1.2.3.4") << QByteArray();
        QTest::newRow("trailing space") << QByteArray("1.2.3.4 ") << QByteArray();
        // The value is only 4, but a fourth digit is enough for the text to be rejected.
        QTest::newRow("four digits") << QByteArray("1.2.3.0004") << QByteArray();
        QTest::newRow("sign") << QByteArray("1.2.3.-4") << QByteArray();
        QTest::newRow("name") << QByteArray("localhost") << QByteArray();
        QTest::newRow("hex") << QByteArray("0x7f.0.0.1") << QByteArray();
    }

    void inetAddr()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        uint32_t want = INADDR_NONE_VALUE;
        if (!expected.isEmpty()) {
            const QList<QByteArray> parts = expected.split('.');
            uint8_t octets[4];
            for (int i = 0; i < 4; ++i)
                octets[i] = static_cast<uint8_t>(parts[i].toInt());
            std::memcpy(&want, octets, 4);
        }
        QCOMPARE(inet_addr(text.constData()), want);
    }

    void inetNtoaRoundTrip()
    {
        QCOMPARE(QByteArray(inet_ntoa(inet_addr("10.77.0.254"))), QByteArray("10.77.0.254"));
        QCOMPARE(QByteArray(inet_ntoa(inet_addr("0.0.0.0"))), QByteArray("0.0.0.0"));
        // INADDR_NONE_VALUE formats as all ones.
        QCOMPARE(QByteArray(inet_ntoa(INADDR_NONE_VALUE)), QByteArray("255.255.255.255"));
    }

    // Each thread's result stays put while other threads convert other addresses.
    void inetNtoaIsPerThread()
    {
        constexpr int kThreads = 8;
        std::barrier sync(kThreads);
        std::atomic<int> bad { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                const std::string mine = "10.0.0." + std::to_string(t + 1);
                const uint32_t address = inet_addr(mine.c_str());
                const char* text = inet_ntoa(address);
                // Every thread holds its pointer before any thread converts again, so a buffer
                // shared between threads would be overwritten with another thread's address and
                // counted as bad.
                sync.arrive_and_wait();
                for (int i = 0; i < 2000; ++i) {
                    if (mine != text)
                        ++bad;
                    // Converting the same address rewrites this thread's text with the same
                    // characters, so only a write from another thread could change what text
                    // points to.
                    inet_ntoa(address);
                }
            });
        }
        for (auto& t : threads)
            t.join();
        QCOMPARE(bad.load(), 0);
    }

    void startupIsCounted()
    {
        // Counts are compared to base, so earlier tests may leave any balanced count; each
        // WSAStartup adds one and each WSACleanup takes one away.
        const int base = StartupCount();
        WSADATA data {};
        QCOMPARE(WSAStartup(0x0101, &data), 0);
        QCOMPARE(WSAStartup(0x0101, &data), 0);
        QCOMPARE(StartupCount(), base + 2);
        QCOMPARE(WSACleanup(), 0);
        QCOMPARE(StartupCount(), base + 1);
        QCOMPARE(WSACleanup(), 0);
        QCOMPARE(StartupCount(), base);
    }

    void cleanupWithoutStartupFails()
    {
        // This test needs an absolute count of zero, so it relies on every earlier test balancing
        // its startups.
        QCOMPARE(StartupCount(), 0);
        QCOMPARE(WSACleanup(), -1);
        QCOMPARE(WSAGetLastError(), WSANOTINITIALISED);
        QCOMPARE(StartupCount(), 0);
    }

    void startupFailureSeam()
    {
        const int base = StartupCount();
        // An injected failure code is returned by WSAStartup and the failed call is not counted;
        // setting 0 again restores normal startups.
        SetStartupFailure(WSASYSNOTREADY);
        WSADATA data {};
        QCOMPARE(WSAStartup(0x0101, &data), WSASYSNOTREADY);
        QCOMPARE(StartupCount(), base);
        SetStartupFailure(0);
        QCOMPARE(WSAStartup(0x0101, &data), 0);
        QCOMPARE(WSACleanup(), 0);
    }

    void startupCountIsProcessWide()
    {
        const int base = StartupCount();
        std::vector<std::thread> threads;
        // 16 threads each run 2000 balanced startup and cleanup pairs at once; any lost update in
        // the shared count would leave it away from base.
        for (int t = 0; t < 16; ++t) {
            threads.emplace_back([] {
                WSADATA data {};
                for (int i = 0; i < 2000; ++i) {
                    WSAStartup(0x0101, &data);
                    WSACleanup();
                }
            });
        }
        for (auto& t : threads)
            t.join();
        QCOMPARE(StartupCount(), base);
    }

    // Served from the hosts file: no query leaves the machine.
    void resolvesLocalhost()
    {
        // The lookup must raise ResolverCallCount by exactly one.
        const int calls = ResolverCallCount();
        const HostEntry* entry = gethostbyname("localhost");
        QVERIFY(entry);
        QCOMPARE(entry->h_length, 4);
        QVERIFY(entry->h_addr_list[0]);
        // Address entries are compared as uint32_t values with inet_addr's result, and the list
        // ends with a null entry after the single address.
        QCOMPARE(*entry->h_addr_list[0], inet_addr("127.0.0.1"));
        QVERIFY(!entry->h_addr_list[1]);
        QCOMPARE(QByteArray(entry->h_name), QByteArray("localhost"));
        QCOMPARE(ResolverCallCount(), calls + 1);
    }

    // A dotted text is its own host entry; for 255.255.255.255 that is the
    // only way to tell it from a text that is no address.
    void dottedTextIsItsOwnEntry()
    {
        // The hook fails every name, so the entries below must come from the dotted text itself
        // without using the resolver's answer.
        SetResolverHook([](const std::string&, std::string&, uint32_t&) { return WSAHOST_NOT_FOUND; });
        for (const char* text : { "255.255.255.255", "10.77.0.1" }) {
            const HostEntry* entry = gethostbyname(text);
            QVERIFY2(entry, text);
            QCOMPARE(QByteArray(entry->h_name), QByteArray(text));
            QCOMPARE(QByteArray(inet_ntoa(*entry->h_addr_list[0])), QByteArray(text));
        }
    }

    void resolverFailureSetsLastError_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("host not found") << WSAHOST_NOT_FOUND;
        QTest::newRow("try again") << WSATRY_AGAIN;
        QTest::newRow("no data") << WSANO_DATA;
    }

    void resolverFailureSetsLastError()
    {
        QFETCH(int, code);
        SetResolverHook([code](const std::string&, std::string&, uint32_t&) { return code; });
        // Clearing the error first means a matching code can only come from the failed lookup, and
        // both error getters must report it.
        SetLastError(0);
        QVERIFY(!gethostbyname("printer.example"));
        QCOMPARE(GetLastError(), static_cast<uint32_t>(code));
        QCOMPARE(WSAGetLastError(), code);
    }

    void hookGivesEntry()
    {
        // A hook reports success with 0 and fills the official name and address that gethostbyname
        // puts into the entry.
        SetResolverHook([](const std::string& name, std::string& official, uint32_t& address) {
            official = name + ".lan";
            address = inet_addr("192.168.0.7");
            return 0;
        });
        const HostEntry* entry = gethostbyname("printer");
        QVERIFY(entry);
        QCOMPARE(QByteArray(entry->h_name), QByteArray("printer.lan"));
        QCOMPARE(*entry->h_addr_list[0], inet_addr("192.168.0.7"));
    }

    // Many threads resolve at once; each keeps its own entry until its next call.
    void resolverOnManyThreads()
    {
        SetResolverHook([](const std::string& name, std::string& official, uint32_t& address) {
            official = name;
            address = inet_addr(("10.1.0." + name.substr(1)).c_str());
            return 0;
        });
        constexpr int kThreads = 32;
        std::barrier sync(kThreads);
        std::atomic<int> bad { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                const std::string name = "h" + std::to_string(t + 1);
                const uint32_t want = inet_addr(("10.1.0." + std::to_string(t + 1)).c_str());
                sync.arrive_and_wait();
                for (int i = 0; i < 200; ++i) {
                    const HostEntry* entry = gethostbyname(name.c_str());
                    // An entry left over from another thread's lookup would fail the name or
                    // address check here.
                    if (!entry || name != entry->h_name || *entry->h_addr_list[0] != want)
                        ++bad;
                }
            });
        }
        for (auto& t : threads)
            t.join();
        QCOMPARE(bad.load(), 0);
    }

    void systemResolverOnManyThreads()
    {
        std::atomic<int> bad { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < 16; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 20; ++i) {
                    // No hook is set here, so every lookup goes to the system resolver at the same
                    // time.
                    const HostEntry* entry = gethostbyname("localhost");
                    if (!entry || *entry->h_addr_list[0] != inet_addr("127.0.0.1"))
                        ++bad;
                }
            });
        }
        for (auto& t : threads)
            t.join();
        QCOMPARE(bad.load(), 0);
    }

    void lastErrorIsPerThread()
    {
        SetLastError(11010);
        uint32_t other = 1;
        std::thread([&] {
            // A new thread starts with 0, not the main thread's value, and its own set must not
            // reach the main thread.
            other = GetLastError();
            SetLastError(42);
        }).join();
        QCOMPARE(other, 0u);
        QCOMPARE(GetLastError(), 11010u);
        QCOMPARE(WSAGetLastError(), 11010);
    }
};

QTEST_GUILESS_MAIN(TestSockets)
#include "tst_sockets.moc"
