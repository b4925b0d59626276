// Every test program carries the network guard: the real echo service asks it
// before anything is sent, and an echo aimed outside loopback and the test lab
// ends the program before it leaves.
#include "platform/IcmpApi.h"
#include "platform/IcmpService.h"

#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// Outside 127/8 and outside any test lab; it exists only on the loopback
// interface of a network namespace the test makes for itself.
constexpr const char* kOutsideAddress = "192.0.2.1";

bool refuseAll(uint32_t)
{
    return false;
}

// What became of one echo attempt in the test's own namespace.
struct Attempt
{
    QString setupError; // empty when the namespace was made
    int signal = 0; // the signal that ended the sender, 0 when it exited
    int exitCode = -1;
    int echoesSeen = 0; // echo requests to kOutsideAddress that reached loopback
    QString errors; // what the sender wrote to its standard error
};

// A network namespace of this process with loopback up and kOutsideAddress
// on it. As another user, inside a user namespace of its own.
QString makeOwnNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return QStringLiteral("no network namespace could be made here: %1").arg(std::strerror(errno));
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request {};
    std::strcpy(request.ifr_name, "lo");
    bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ifreq alias {};
    std::strcpy(alias.ifr_name, "lo:1");
    auto* address = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
    address->sin_family = AF_INET;
    ::inet_pton(AF_INET, kOutsideAddress, &address->sin_addr);
    ok = ok && ::ioctl(fd, SIOCSIFADDR, &alias) == 0;
    const QString error = ok ? QString() : QStringLiteral("loopback not set up: %1").arg(std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
    return error;
}

// Echo requests to kOutsideAddress waiting on the watching raw socket.
int countEchoRequests(int watcher)
{
    int count = 0;
    uint8_t packet[1500];
    while (::poll(std::array { pollfd { watcher, POLLIN, 0 } }.data(), 1, 200) > 0) {
        const ssize_t n = ::recv(watcher, packet, sizeof packet, 0);
        if (n < 0)
            break;
        const auto* ip = reinterpret_cast<const iphdr*>(packet);
        const size_t headerLength = size_t(ip->ihl) * 4;
        if (size_t(n) < headerLength + sizeof(icmphdr))
            continue;
        const auto* icmp = reinterpret_cast<const icmphdr*>(packet + headerLength);
        if (icmp->type == ICMP_ECHO && ip->daddr == ::inet_addr(kOutsideAddress))
            ++count;
    }
    return count;
}

// The sender: one echo through the real service, with the guard this program
// installed or with none at all.
[[noreturn]] void sendOneEcho(bool withGuard, int errors)
{
    // The guard's abort ends the process plainly: no test crash report, no core file.
    std::signal(SIGABRT, SIG_DFL);
    const rlimit noCore { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::dup2(errors, STDERR_FILENO);
    if (!withGuard)
        platform::SetIcmpDestinationGuard(nullptr);
    const platform::HANDLE handle = platform::IcmpCreateFile();
    if (handle == platform::INVALID_HANDLE_VALUE)
        ::_exit(3);
    const char request[8] = "guarded";
    uint8_t reply[sizeof(platform::ICMP_ECHO_REPLY) + sizeof request] = {};
    const platform::IP_OPTION_INFORMATION options { 64, 0, 0, 0, 0 };
    platform::IcmpSendEcho(
        handle, ::inet_addr(kOutsideAddress), request, sizeof request, &options, reply, sizeof reply, 1000);
    ::_exit(0);
}

// In a child process: makes the namespace, watches its loopback with a raw
// socket, lets a grandchild send the echo and reports what happened.
Attempt attemptEcho(bool withGuard)
{
    int report[2];
    Attempt attempt;
    if (::pipe2(report, O_CLOEXEC) != 0) {
        attempt.setupError = QStringLiteral("no pipe: %1").arg(std::strerror(errno));
        return attempt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        char line[256];
        const QString setupError = makeOwnNetwork();
        const int watcher = setupError.isEmpty() ? ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP) : -1;
        if (!setupError.isEmpty() || watcher < 0) {
            const QByteArray why = setupError.isEmpty()
                ? QByteArray("no raw socket to watch loopback: ") + std::strerror(errno)
                : setupError.toLocal8Bit();
            const int n = std::snprintf(line, sizeof line, "setup %s\n", why.constData());
            (void)!::write(report[1], line, size_t(std::min<int>(n, sizeof line - 1)));
            ::_exit(0);
        }
        int errors[2];
        if (::pipe2(errors, O_CLOEXEC) != 0)
            ::_exit(1);
        const pid_t sender = ::fork();
        if (sender == 0)
            sendOneEcho(withGuard, errors[1]);
        ::close(errors[1]);
        int status = 0;
        ::waitpid(sender, &status, 0);
        const int echoes = countEchoRequests(watcher);
        const int n = std::snprintf(line, sizeof line, "%d %d %d\n", WIFSIGNALED(status) ? WTERMSIG(status) : 0,
            WIFEXITED(status) ? WEXITSTATUS(status) : -1, echoes);
        (void)!::write(report[1], line, size_t(n));
        char text[512];
        ssize_t length;
        while ((length = ::read(errors[0], text, sizeof text)) > 0)
            (void)!::write(report[1], text, size_t(length));
        ::_exit(0);
    }
    ::close(report[1]);
    QByteArray text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(report[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        text.append(buffer, n > 0 ? n : 0);
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    if (text.startsWith("setup ")) {
        attempt.setupError = QString::fromLocal8Bit(text.mid(6).trimmed());
        return attempt;
    }
    const qsizetype lineEnd = text.indexOf('\n');
    const QList<QByteArray> fields = text.left(lineEnd).split(' ');
    if (lineEnd < 0 || fields.size() != 3) {
        attempt.setupError = QStringLiteral("the watching child reported nothing");
        return attempt;
    }
    attempt.signal = fields[0].toInt();
    attempt.exitCode = fields[1].toInt();
    attempt.echoesSeen = fields[2].toInt();
    attempt.errors = QString::fromLocal8Bit(text.mid(lineEnd + 1));
    return attempt;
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

    // The service gives a refusal back as a bad destination and sends nothing.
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

    // An echo aimed outside loopback and the lab ends the program, and nothing
    // reaches the wire first. Without the guard the same echo is seen leaving,
    // which shows that the watcher would see it.
    void echoOutsideStopsTheProgramBeforeSending_data()
    {
        QTest::addColumn<bool>("withGuard");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("echoesSeen");
        QTest::newRow("the program's guard: aborted, nothing sent") << true << SIGABRT << 0;
        QTest::newRow("no guard: the echo leaves") << false << 0 << 1;
    }
    void echoOutsideStopsTheProgramBeforeSending()
    {
        QFETCH(bool, withGuard);
        QFETCH(int, signal);
        QFETCH(int, echoesSeen);
        const Attempt attempt = attemptEcho(withGuard);
        if (!attempt.setupError.isEmpty())
            QSKIP(qPrintable(attempt.setupError));
        QVERIFY2(attempt.exitCode != 3, "the sender could open no ICMP socket in its namespace");
        QCOMPARE(attempt.signal, signal);
        if (signal == 0)
            QCOMPARE(attempt.exitCode, 0);
        QCOMPARE(attempt.echoesSeen, echoesSeen);
        if (withGuard)
            QCOMPARE(attempt.errors,
                QStringLiteral("network guard: a test tried to send an echo request to 192.0.2.1, outside loopback "
                               "and the test lab; stopping\n"));
    }
};

QTEST_GUILESS_MAIN(TestNetworkGuard)
#include "tst_networkguard.moc"
