// The real echo service against loopback. Also run inside the test lab, where
// ping sockets are allowed, so that both socket kinds are covered.
#include "platform/EchoCancel.h"
#include "platform/IcmpApi.h"
#include "platform/IcmpPacket.h"
#include "platform/IcmpService.h"
#include "platform/Sockets.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

using namespace platform;

Q_DECLARE_METATYPE(platform::IcmpSocketMode)

namespace {

const uint32_t kLoopback = inet_addr("127.0.0.1");

// An echo handle of the requested kind, closed on scope exit.
class Handle
{
public:
    explicit Handle(IcmpSocketMode mode)
    {
        SetIcmpSocketMode(mode);
        m_handle = IcmpCreateFile();
        m_error = GetLastError();
        SetIcmpSocketMode(IcmpSocketMode::Auto);
    }
    ~Handle()
    {
        if (valid())
            IcmpCloseHandle(m_handle);
    }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    QByteArray reason() const { return QByteArray::fromStdString(IcmpErrorText(m_error)); }

private:
    HANDLE m_handle;
    uint32_t m_error;
};

#define OPEN_OR_SKIP(var, mode)                                                                                        \
    Handle var(mode);                                                                                                  \
    if (!var.valid())                                                                                                  \
        QSKIP(("cannot open this socket kind here: " + var.reason()).constData());

struct Echo
{
    uint32_t result;
    uint32_t lastError;
    ICMP_ECHO_REPLY header;
    QByteArray data;
};

Echo echo(HANDLE h, uint32_t to, const QByteArray& request, uint8_t ttl = 64, uint32_t timeout = 2000,
    uint8_t flags = 0)
{
    IP_OPTION_INFORMATION options {};
    options.Ttl = ttl;
    options.Flags = flags;
    std::vector<uint8_t> reply(sizeof(ICMP_ECHO_REPLY) + request.size(), 0xee);
    Echo e {};
    e.result = IcmpSendEcho(h, to, request.constData(), static_cast<uint16_t>(request.size()), &options, reply.data(),
        static_cast<uint32_t>(reply.size()), timeout);
    e.lastError = GetLastError();
    std::memcpy(&e.header, reply.data(), sizeof e.header);
    if (e.result == 1)
        e.data = QByteArray(reinterpret_cast<const char*>(reply.data()) + e.header.Data, e.header.DataSize);
    return e;
}

// Moves the calling thread into a network namespace of its own whose loopback
// is up, ignores echo requests and allows ping sockets for every group. The
// rest of the process stays where it is. Needs CAP_SYS_ADMIN.
bool enterSilentLoopback()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr {};
    std::strcpy(ifr.ifr_name, "lo");
    const bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0
        && (ifr.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0);
    if (s >= 0)
        ::close(s);
    // /proc/sys/net shows the namespace of the thread that opens it.
    const auto write = [](const char* path, const char* value) {
        QFile file(QString::fromLatin1(path));
        return file.open(QIODevice::WriteOnly) && file.write(value) == qint64(std::strlen(value));
    };
    return up && write("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1")
        && write("/proc/sys/net/ipv4/ping_group_range", "0 2147483647");
}

void addModes()
{
    QTest::addColumn<IcmpSocketMode>("mode");
    QTest::newRow("ping socket") << IcmpSocketMode::PingSocketOnly;
    QTest::newRow("raw socket") << IcmpSocketMode::RawSocketOnly;
}

} // namespace

class TestIcmpService : public QObject
{
    Q_OBJECT

private slots:
    void loopbackAnswers_data() { addModes(); }
    void loopbackAnswers()
    {
        QFETCH(IcmpSocketMode, mode);
        OPEN_OR_SKIP(h, mode);
        QCOMPARE(IcmpHandleSocketKind(h.get()),
            mode == IcmpSocketMode::PingSocketOnly ? IcmpSocketKind::Ping : IcmpSocketKind::Raw);
        const QByteArray request("Pinging from loopback, 32 bytes.");
        const Echo e = echo(h.get(), kLoopback, request, 64, 2000, 0x02);
        QCOMPARE(e.result, 1u);
        QCOMPARE(e.lastError, 0u);
        QCOMPARE(e.header.Status, IP_SUCCESS);
        QCOMPARE(e.header.Address, kLoopback);
        QCOMPARE(e.header.Options.Ttl, uint8_t(64));
        QCOMPARE(e.header.Data, 28u); // the data follows the header in the reply buffer
        QCOMPARE(e.header.Reserved, uint16_t(1));
        QCOMPARE(e.data, request);
        QVERIFY(e.header.RoundTripTime < 2000);
        // A second echo on the same handle is matched by its own sequence number.
        QCOMPARE(echo(h.get(), kLoopback, request).result, 1u);
    }

    void sizes_data()
    {
        QTest::addColumn<IcmpSocketMode>("mode");
        QTest::addColumn<int>("size");
        for (const auto& [name, mode] : { std::pair("ping", IcmpSocketMode::PingSocketOnly),
                 std::pair("raw", IcmpSocketMode::RawSocketOnly) }) {
            for (int size : { 0, 1, 1473, 65507 })
                QTest::addRow("%s %d", name, size) << mode << size;
        }
    }
    void sizes()
    {
        QFETCH(IcmpSocketMode, mode);
        QFETCH(int, size);
        OPEN_OR_SKIP(h, mode);
        QByteArray request(size, 0);
        for (int i = 0; i < size; ++i)
            request[i] = static_cast<char>(i * 7);
        const Echo e = echo(h.get(), kLoopback, request);
        QCOMPARE(e.result, 1u);
        QCOMPARE(int(e.header.DataSize), size);
        QCOMPARE(e.data, request);
    }

    // What IPv4 cannot carry is refused without sending.
    void tooBigForIpv4_data() { addModes(); }
    void tooBigForIpv4()
    {
        QFETCH(IcmpSocketMode, mode);
        OPEN_OR_SKIP(h, mode);
        const Echo e = echo(h.get(), kLoopback, QByteArray(65508, 'x'));
        QCOMPARE(e.result, 0u);
        QCOMPARE(e.lastError, IP_PACKET_TOO_BIG);
        QCOMPARE(e.header.Status, IP_PACKET_TOO_BIG);
    }

    void refusedRequests()
    {
        OPEN_OR_SKIP(h, IcmpSocketMode::Auto);
        QCOMPARE(echo(h.get(), kLoopback, "x", /*ttl*/ 0).lastError, IP_BAD_OPTION);
        QCOMPARE(echo(h.get(), INADDR_NONE_VALUE, "x").lastError, IP_BAD_DESTINATION);

        uint8_t small[sizeof(ICMP_ECHO_REPLY) + 3] = {};
        IP_OPTION_INFORMATION options { 64, 0, 0, 0, 0 };
        QCOMPARE(IcmpSendEcho(h.get(), kLoopback, "four", 4, &options, small, sizeof small, 1000), 0u);
        QCOMPARE(GetLastError(), IP_BUF_TOO_SMALL);

        QCOMPARE(IcmpSendEcho(0x7fffffff, kLoopback, "four", 4, &options, small, sizeof small, 1000), 0u);
        QCOMPARE(GetLastError(), 6u);
    }

    void closeOnce()
    {
        SetIcmpSocketMode(IcmpSocketMode::Auto);
        const HANDLE h = IcmpCreateFile();
        if (h == INVALID_HANDLE_VALUE)
            QSKIP(("no ICMP socket here: " + IcmpErrorText(GetLastError())).c_str());
        QCOMPARE(IcmpCloseHandle(h), 1);
        QCOMPARE(IcmpCloseHandle(h), 0);
        QCOMPARE(echo(h, kLoopback, "x").lastError, 6u);
    }

    // Where the system refuses ping sockets, the handle is invalid and the reason is kept.
    // Where this network allows them, the case runs in a fresh network namespace,
    // whose ping_group_range is the kernel's closed default.
    void refusedSocketGivesReason()
    {
        bool valid = false;
        uint32_t error = 0;
        QByteArray reason;
        const auto open = [&] {
            Handle h(IcmpSocketMode::PingSocketOnly);
            valid = h.valid();
            error = GetLastError();
            reason = h.reason();
        };
        open();
        if (valid) {
            // Namespaces belong to the calling thread, so the test's own stays as it is.
            bool unshared = false;
            std::thread([&] {
                unshared = ::unshare(CLONE_NEWNET) == 0;
                if (unshared)
                    open();
            }).join();
            if (!unshared)
                QSKIP("ping sockets are allowed here, and no closed network namespace can be made");
            QVERIFY2(!valid, "ping sockets open even under the kernel's default group range");
        }
        QVERIFY2(error == EACCES || error == EPERM || error == EPROTONOSUPPORT || error == EAFNOSUPPORT,
            qPrintable(QString::number(error)));
        if (error == EACCES || error == EPERM)
            QVERIFY(reason.startsWith("ICMP not permitted: "));
    }

    // A raw socket with the echo filter sees the replies to its own identifier
    // only: not its own request looping back, not another identifier's traffic.
    void rawFilterPassesOwnRepliesOnly()
    {
        const auto openRaw = [] { return ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP); };
        const int own = openRaw();
        if (own < 0)
            QSKIP("no raw ICMP socket here");
        const int other = openRaw();
        const int plain = openRaw();
        QVERIFY(AttachRawEchoFilter(own, 0x5a5a));
        QVERIFY(AttachRawEchoFilter(other, 0x5a5b));

        const QByteArray data("filtered");
        const auto request = buildEchoRequest(0x5a5a, 1, reinterpret_cast<const uint8_t*>(data.constData()),
            data.size());
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = kLoopback;
        QVERIFY(::sendto(own, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0);

        // Reads what a socket received within a moment; the unfiltered one tells when traffic is done.
        const auto types = [](int fd, int waitMs) {
            QList<int> seen;
            uint8_t packet[2048];
            pollfd p { fd, POLLIN, 0 };
            while (::poll(&p, 1, waitMs) > 0) {
                const ssize_t n = ::recv(fd, packet, sizeof packet, 0);
                if (n > 20)
                    seen << packet[(packet[0] & 0x0f) * 4];
                waitMs = 0;
            }
            return seen;
        };
        const QList<int> all = types(plain, 1000);
        QVERIFY(all.contains(ICMP_TYPE_ECHO_REPLY));
        QCOMPARE(types(own, 0), QList<int> { ICMP_TYPE_ECHO_REPLY });
        QCOMPARE(types(other, 0), QList<int> {});
        ::close(own);
        ::close(other);
        ::close(plain);
    }

    // A raised cancel of the calling thread: nothing is sent any more, and a
    // wait in progress (for a silent host of the lab) ends at once. Either way
    // the echo goes unanswered.
    void cancelEndsTheEcho_data() { addModes(); }
    void cancelEndsTheEcho()
    {
        QFETCH(IcmpSocketMode, mode);
        OPEN_OR_SKIP(h, mode);
        const QByteArray request("cancelled");
        {
            EchoCancel cancel;
            cancel.Cancel();
            const EchoCancelScope watching(&cancel);
            const Echo e = echo(h.get(), kLoopback, request);
            QCOMPARE(e.result, 0u);
            QCOMPARE(e.lastError, IP_REQ_TIMED_OUT);
        }
        // Not watched any more: the loopback answers again.
        QCOMPARE(echo(h.get(), kLoopback, request).result, 1u);

        // A host that never answers: a silent address of the test lab, or else
        // loopback in a network namespace of the waiting thread's own, where
        // the kernel ignores echo requests.
        const bool inLab = !qEnvironmentVariableIsEmpty("LAB_SCAN_NS");
        EchoCancel cancel;
        std::atomic<bool> waiting { false };
        bool silenced = inLab;
        Echo e {};
        QElapsedTimer clock;
        clock.start();
        std::thread worker([&] {
            std::optional<Handle> own;
            if (!inLab) {
                silenced = enterSilentLoopback();
                if (!silenced) {
                    waiting = true;
                    return;
                }
                own.emplace(mode);
            }
            const HANDLE handle = own ? own->get() : h.get();
            const EchoCancelScope watching(&cancel);
            waiting = true;
            e = echo(handle, inLab ? inet_addr("10.77.0.77") : kLoopback, request, 64, 60000);
        });
        QTRY_VERIFY(waiting.load());
        QTest::qWait(200);
        cancel.Cancel();
        worker.join();
        if (!silenced)
            QSKIP("no silent host here: neither the test lab nor a network namespace of our own");
        qInfo("the one-minute wait ended %lld ms after its start", static_cast<long long>(clock.elapsed()));
        QVERIFY(clock.elapsed() < 30000);
        QCOMPARE(e.result, 0u);
        QCOMPARE(e.lastError, IP_REQ_TIMED_OUT);
    }

    // Many handles of one process echo to the same target at once: every reply
    // must reach the handle that sent its request, never another.
    void concurrentHandlesGetOwnReplies_data() { addModes(); }
    void concurrentHandlesGetOwnReplies()
    {
        QFETCH(IcmpSocketMode, mode);
        {
            OPEN_OR_SKIP(probe, mode);
        }
        constexpr int kThreads = 32;
        constexpr int kEchoes = 25;
        std::barrier sync(kThreads);
        std::atomic<int> replies { 0 };
        std::atomic<int> foreign { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                Handle h(mode);
                sync.arrive_and_wait();
                if (!h.valid())
                    return;
                for (int i = 0; i < kEchoes; ++i) {
                    const QByteArray request = QByteArray::number(t) + "/" + QByteArray::number(i);
                    const Echo e = echo(h.get(), kLoopback, request);
                    if (e.result == 1 && e.data == request)
                        ++replies;
                    else if (e.result == 1)
                        ++foreign;
                }
            });
        }
        for (auto& t : threads)
            t.join();
        QCOMPARE(foreign.load(), 0);
        QCOMPARE(replies.load(), kThreads * kEchoes);
    }
};

QTEST_GUILESS_MAIN(TestIcmpService)
#include "tst_icmpservice.moc"
