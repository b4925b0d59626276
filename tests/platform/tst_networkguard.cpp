// Every test program carries the network guard: the real echo service refuses
// what the guard refuses, before anything is sent.
#include "platform/IcmpApi.h"
#include "platform/IcmpService.h"

#include <QtTest>

#include <arpa/inet.h>

namespace {

bool refuseAll(uint32_t)
{
    return false;
}

} // namespace

class TestNetworkGuard : public QObject
{
    Q_OBJECT

private slots:
    void guardIsInstalledAndLetsLoopbackThrough()
    {
        const platform::IcmpDestinationGuard guard = platform::GetIcmpDestinationGuard();
        QVERIFY(guard);
        QVERIFY(guard(::inet_addr("127.0.0.1")));
        QVERIFY(guard(::inet_addr("127.45.6.7")));
    }

    void refusedDestinationSendsNothing()
    {
        const platform::HANDLE handle = platform::IcmpCreateFile();
        if (handle == platform::INVALID_HANDLE_VALUE)
            QSKIP("no ICMP socket can be opened here (see README: permission to send ICMP)");
        const platform::IcmpDestinationGuard saved = platform::GetIcmpDestinationGuard();
        platform::SetIcmpDestinationGuard(&refuseAll);
        const char request[8] = "guarded";
        uint8_t reply[sizeof(platform::ICMP_ECHO_REPLY) + sizeof request] = {};
        const platform::IP_OPTION_INFORMATION options { 64, 0, 0, 0, 0 };
        const uint32_t result = platform::IcmpSendEcho(
            handle, ::inet_addr("127.0.0.1"), request, sizeof request, &options, reply, sizeof reply, 1000);
        const uint32_t error = platform::GetLastError();
        platform::SetIcmpDestinationGuard(saved);
        platform::IcmpCloseHandle(handle);
        QCOMPARE(result, 0u);
        QCOMPARE(error, platform::IP_BAD_DESTINATION);
    }
};

QTEST_GUILESS_MAIN(TestNetworkGuard)
#include "tst_networkguard.moc"
