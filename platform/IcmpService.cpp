#include "platform/IcmpService.h"

#include "platform/EchoCancel.h"
#include "platform/IcmpPacket.h"

#include <linux/errqueue.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <unordered_set>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;

// One echo handle: its own socket and what the kernel expects on it.
struct EchoSocket
{
    int fd = -1;
    int family = AF_INET;
    IcmpSocketKind kind = IcmpSocketKind::None;
    uint16_t identifier = 0;
    uint16_t sequence = 0;
    int ttl = -1; // as last set on the socket, -1 = not yet
    int pmtuDiscover = -1;
    std::mutex busy; // one send at a time per handle

    ~EchoSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::atomic<IcmpSocketMode> g_mode { IcmpSocketMode::Auto };
std::atomic<IcmpDestinationGuard> g_destinationGuard { nullptr };
std::atomic<Icmp6DestinationGuard> g_destinationGuard6 { nullptr };

std::mutex g_tableMutex;
std::map<HANDLE, std::shared_ptr<EchoSocket>> g_handles;
std::set<uint16_t> g_rawIdentifiers; // in use by open raw handles
HANDLE g_nextHandle = 0x100;
std::mt19937 g_identifierGenerator(std::random_device {}()); // under g_tableMutex

std::shared_ptr<EchoSocket> findHandle(HANDLE handle)
{
    std::lock_guard lock(g_tableMutex);
    const auto it = g_handles.find(handle);
    return it == g_handles.end() ? nullptr : it->second;
}

// A random identifier that no other open raw handle of this process uses, so
// that the kernel filter of each raw socket passes its own replies only.
uint16_t allocateRawIdentifier()
{
    std::lock_guard lock(g_tableMutex);
    std::uniform_int_distribution<int> draw(1, 0xffff);
    for (;;) {
        const auto id = static_cast<uint16_t>(draw(g_identifierGenerator));
        if (g_rawIdentifiers.insert(id).second)
            return id;
    }
}

void setIntOption(int fd, int level, int name, int value)
{
    ::setsockopt(fd, level, name, &value, sizeof value);
}

} // namespace

// The kernel runs this for every ICMP packet the machine receives, once per raw
// socket; without it every raw socket would wake for every other socket's replies.
bool AttachRawEchoFilter(int fd, uint16_t identifier)
{
    sock_filter code[] = {
        /* 0 */ BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0), // X := IP header length
        /* 1 */ BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0), // A := ICMP type
        /* 2 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, 2),
        /* 3 */ BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4), // echo reply: its identifier
        /* 4 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 13, 14),
        /* 5 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_DEST_UNREACH, 3, 0),
        /* 6 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_SOURCE_QUENCH, 2, 0),
        /* 7 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_TIME_EXCEEDED, 1, 0),
        /* 8 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_PARAMETERPROB, 0, 10),
        // An error quotes the failed datagram's IP header and ICMP header.
        /* 9 */ BPF_STMT(BPF_LD | BPF_B | BPF_IND, 8),
        /* 10 */ BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x0f),
        /* 11 */ BPF_STMT(BPF_ALU | BPF_LSH | BPF_K, 2),
        /* 12 */ BPF_STMT(BPF_ALU | BPF_ADD | BPF_X, 0),
        /* 13 */ BPF_STMT(BPF_MISC | BPF_TAX, 0), // X := both IP header lengths
        /* 14 */ BPF_STMT(BPF_LD | BPF_B | BPF_IND, 8), // quoted ICMP type
        /* 15 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHO, 0, 3),
        /* 16 */ BPF_STMT(BPF_LD | BPF_H | BPF_IND, 8 + 4), // quoted identifier
        /* 17 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
        /* 18 */ BPF_STMT(BPF_RET | BPF_K, 0xffffffffu), // accept
        /* 19 */ BPF_STMT(BPF_RET | BPF_K, 0), // drop
    };
    sock_fprog program { static_cast<unsigned short>(sizeof code / sizeof code[0]), code };
    return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

namespace {

// Opens one ICMP socket of the given kind; returns the descriptor or -1 with errno.
//
// Ping socket (SOCK_DGRAM, IPPROTO_ICMP), the main path, no privilege needed:
//   EACCES           the caller's group lies outside net.ipv4.ping_group_range
//                    (Debian's default "1 0" admits nobody, even root);
//   EAFNOSUPPORT,
//   EPROTONOSUPPORT  a kernel built without ping sockets;
//   EPERM            refused by a security module or seccomp.
// Raw socket (SOCK_RAW, IPPROTO_ICMP), the fallback:
//   EPERM            no CAP_NET_RAW (not root, no file capability);
//   EACCES           refused by a security module;
//   EPROTONOSUPPORT  no raw IPv4 sockets in this kernel.
// EMFILE/ENFILE/ENOBUFS/ENOMEM are resource limits, whichever the kind.
// ICMPv6 sockets behave alike (ping sockets follow the same
// ping_group_range); EAFNOSUPPORT there also means IPv6 is off in this kernel.
int openSocket(IcmpSocketKind kind, int family)
{
    const int type = kind == IcmpSocketKind::Ping ? SOCK_DGRAM : SOCK_RAW;
    return ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, family == AF_INET6 ? IPPROTO_ICMPV6 : IPPROTO_ICMP);
}

bool preparePingSocket6(EchoSocket& s)
{
    sockaddr_in6 local {};
    local.sin6_family = AF_INET6;
    if (::bind(s.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return false;
    socklen_t length = sizeof local;
    if (::getsockname(s.fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return false;
    s.identifier = ntohs(local.sin6_port);
    setIntOption(s.fd, IPPROTO_IPV6, IPV6_RECVERR, 1);
    setIntOption(s.fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, 1);
    return true;
}

void prepareRawSocket6(EchoSocket& s)
{
    s.identifier = allocateRawIdentifier();
    // The kernel fills in and checks ICMPv6 checksums on its own; the filter
    // passes echo replies and the four error types, never our own requests,
    // which a group echo loops back.
    icmp6_filter types;
    ICMP6_FILTER_SETBLOCKALL(&types);
    ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &types);
    ICMP6_FILTER_SETPASS(ICMP6_DST_UNREACH, &types);
    ICMP6_FILTER_SETPASS(ICMP6_PACKET_TOO_BIG, &types);
    ICMP6_FILTER_SETPASS(ICMP6_TIME_EXCEEDED, &types);
    ICMP6_FILTER_SETPASS(ICMP6_PARAM_PROB, &types);
    ::setsockopt(s.fd, IPPROTO_ICMPV6, ICMP6_FILTER, &types, sizeof types);
    setIntOption(s.fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, 1);
}

bool preparePingSocket(EchoSocket& s)
{
    // The kernel uses the local port as the echo identifier and passes this
    // socket only replies that carry it; binding picks the port now.
    sockaddr_in local {};
    local.sin_family = AF_INET;
    if (::bind(s.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return false;
    socklen_t length = sizeof local;
    if (::getsockname(s.fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return false;
    s.identifier = ntohs(local.sin_port);
    // ICMP errors for our requests arrive on the error queue; TTL and TOS of
    // replies as control messages, since no IP header is passed up.
    setIntOption(s.fd, IPPROTO_IP, IP_RECVERR, 1);
    setIntOption(s.fd, IPPROTO_IP, IP_RECVTTL, 1);
    setIntOption(s.fd, IPPROTO_IP, IP_RECVTOS, 1);
    return true;
}

void prepareRawSocket(EchoSocket& s)
{
    s.identifier = allocateRawIdentifier();
    // Coarse type filter first (cheap), then the identifier filter. A failed
    // attach costs wake-ups only: user space checks every packet anyway.
    icmp_filter types {};
    types.data = ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_SOURCE_QUENCH)
        | (1u << ICMP_TIME_EXCEEDED) | (1u << ICMP_PARAMETERPROB));
    ::setsockopt(s.fd, SOL_RAW, ICMP_FILTER, &types, sizeof types);
    AttachRawEchoFilter(s.fd, s.identifier);
}

uint32_t statusForSendErrno(int error)
{
    switch (error) {
    case EMSGSIZE:
        return IP_PACKET_TOO_BIG;
    case ENETUNREACH:
        return IP_DEST_NET_UNREACHABLE;
    case EHOSTUNREACH:
    case EHOSTDOWN:
        return IP_DEST_HOST_UNREACHABLE;
    case ENOBUFS:
    case ENOMEM:
    case EAGAIN:
        return IP_NO_RESOURCES;
    case EACCES: // broadcast address without SO_BROADCAST
        return IP_BAD_DESTINATION;
    default:
        return IP_GENERAL_FAILURE;
    }
}

void drain(int fd, bool errorQueue)
{
    uint8_t scratch[512];
    for (;;) {
        if (::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) < 0 && errno != EINTR)
            break;
    }
    if (errorQueue) {
        for (;;) {
            if (::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT | MSG_ERRQUEUE) < 0 && errno != EINTR)
                break;
        }
    }
}

struct Received
{
    PacketMatch match;
    std::vector<uint8_t> bytes;
};

// One non-blocking recvmsg with the peer's address and control data, retried
// when a signal interrupts it. `msg` keeps the control data for CMSG_* reads.
// `peer` is a sockaddr_in or sockaddr_in6, as the socket's family.
template <typename Peer>
ssize_t receive(int fd, int flags, void* data, size_t size, Peer& peer, void* control, size_t controlSize, msghdr& msg)
{
    iovec iov { data, size };
    for (;;) {
        msg = {};
        msg.msg_name = &peer;
        msg.msg_namelen = sizeof peer;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = controlSize;
        const ssize_t n = ::recvmsg(fd, &msg, flags | MSG_DONTWAIT);
        if (n >= 0 || errno != EINTR) {
            msg.msg_iov = nullptr; // the vector ends here; the data stays in `data`
            msg.msg_iovlen = 0;
            return n;
        }
    }
}

// Reads every queued packet; true when one answers the expected echo.
bool readPackets(EchoSocket& s, const EchoExpectation& expected, std::vector<uint8_t>& buffer, Received& out)
{
    for (;;) {
        sockaddr_in from {};
        alignas(cmsghdr) uint8_t control[256];
        msghdr msg {};
        const ssize_t n = receive(s.fd, 0, buffer.data(), buffer.size(), from, control, sizeof control, msg);
        if (n < 0)
            return false; // EAGAIN: nothing more; a pending socket error is read from the error queue
        if (msg.msg_flags & MSG_TRUNC)
            continue;
        const auto length = static_cast<size_t>(n);
        PacketMatch m;
        if (s.kind == IcmpSocketKind::Raw) {
            m = matchRawPacket(buffer.data(), length, expected);
        } else {
            m = matchIcmpMessage(buffer.data(), length, from.sin_addr.s_addr, expected);
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != IPPROTO_IP)
                    continue;
                if (c->cmsg_type == IP_TTL) {
                    int ttl = 0;
                    std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
                    m.ttl = static_cast<uint8_t>(ttl);
                } else if (c->cmsg_type == IP_TOS) {
                    m.tos = *CMSG_DATA(c);
                }
            }
        }
        if (m.verdict != PacketVerdict::Ignore) {
            out.match = m;
            out.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
            return true;
        }
    }
}

// Reads a ping socket's error queue; true when an entry concerns the expected echo.
bool readErrorQueue(EchoSocket& s, const EchoExpectation& expected, Received& out)
{
    for (;;) {
        uint8_t quoted[576];
        sockaddr_in sentTo {};
        alignas(cmsghdr) uint8_t control[512];
        msghdr msg {};
        const ssize_t n = receive(s.fd, MSG_ERRQUEUE, quoted, sizeof quoted, sentTo, control, sizeof control, msg);
        if (n < 0)
            return false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR)
                continue;
            sock_extended_err ee;
            std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
            PacketMatch m;
            if (ee.ee_origin == SO_EE_ORIGIN_ICMP) {
                sockaddr_in offender {};
                std::memcpy(&offender, SO_EE_OFFENDER(reinterpret_cast<sock_extended_err*>(CMSG_DATA(c))),
                    sizeof offender);
                m = matchQueuedError(ee.ee_type, ee.ee_code, offender.sin_addr.s_addr, sentTo.sin_addr.s_addr,
                    quoted, static_cast<size_t>(n), expected);
            } else if (ee.ee_origin == SO_EE_ORIGIN_LOCAL && sentTo.sin_addr.s_addr == expected.target
                && static_cast<size_t>(n) >= kIcmpHeaderSize) {
                // A local failure of our own send, e.g. a message above the path MTU.
                m.verdict = PacketVerdict::IcmpError;
                m.status = statusForSendErrno(static_cast<int>(ee.ee_errno));
            }
            if (m.verdict != PacketVerdict::Ignore) {
                out.match = m;
                return true;
            }
        }
    }
}

uint32_t fail(void* replyBuffer, uint32_t replySize, uint32_t status, uint32_t replier = 0)
{
    if (replyBuffer && replySize >= sizeof(ICMP_ECHO_REPLY)) {
        ICMP_ECHO_REPLY header {};
        header.Address = replier;
        header.Status = status;
        std::memcpy(replyBuffer, &header, sizeof header);
    }
    SetLastError(status);
    return 0;
}

IcmpSocketKind tryOpen(IcmpSocketKind kind, int family, std::shared_ptr<EchoSocket>& out, int& error)
{
    auto s = std::make_shared<EchoSocket>();
    s->fd = openSocket(kind, family);
    if (s->fd < 0) {
        error = errno;
        return IcmpSocketKind::None;
    }
    s->kind = kind;
    s->family = family;
    const bool v6 = family == AF_INET6;
    if (kind == IcmpSocketKind::Ping) {
        if (!(v6 ? preparePingSocket6(*s) : preparePingSocket(*s))) {
            error = errno;
            return IcmpSocketKind::None;
        }
    } else if (v6) {
        prepareRawSocket6(*s);
    } else {
        prepareRawSocket(*s);
    }
    out = std::move(s);
    return kind;
}

// A pending socket error with nothing queued would keep poll returning at
// once; reading it clears it.
void clearPendingError(int fd)
{
    int pending = 0;
    socklen_t length = sizeof pending;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length);
}

// Waits until the deadline or the caller's cancel, handing every wake of the
// socket to `onReady` (with poll's events); true when `onReady` returned true.
template <typename OnReady>
bool waitForSocket(int fd, Clock::time_point deadline, EchoCancel* cancel, OnReady onReady)
{
    // The caller's cancel wakes the wait; without a descriptor for it the wait
    // is cut into slices that look at the flag.
    const int cancelFd = cancel ? cancel->WaitDescriptor() : -1;
    constexpr auto cancelSlice = std::chrono::milliseconds(50);
    for (;;) {
        auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        if (cancel && cancel->Cancelled())
            return false;
        if (cancel && cancelFd < 0 && remaining > cancelSlice)
            remaining = cancelSlice;
        timespec wait {};
        if (remaining.count() > 0) {
            wait.tv_sec = static_cast<time_t>(remaining.count() / 1000000000);
            wait.tv_nsec = static_cast<long>(remaining.count() % 1000000000);
        }
        pollfd p[2] = { { fd, POLLIN, 0 }, { cancelFd, POLLIN, 0 } };
        const int ready = ::ppoll(p, cancelFd >= 0 ? 2 : 1, &wait, nullptr);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0 && p[1].revents != 0)
            return false;
        if (ready > 0 && onReady(p[0].revents))
            return true;
        // Packets that were not ours do not move the deadline.
        if (deadline <= Clock::now())
            return false;
    }
}

HANDLE createHandle(int family)
{
    const IcmpSocketMode mode = g_mode.load();
    std::shared_ptr<EchoSocket> socket;
    int error = 0;
    if (mode != IcmpSocketMode::RawSocketOnly)
        tryOpen(IcmpSocketKind::Ping, family, socket, error);
    if (!socket && mode != IcmpSocketMode::PingSocketOnly)
        tryOpen(IcmpSocketKind::Raw, family, socket, error);
    if (!socket) {
        // The errno of the last refusal tells the cause (see openSocket).
        SetLastError(static_cast<uint32_t>(error));
        return INVALID_HANDLE_VALUE;
    }
    std::lock_guard lock(g_tableMutex);
    const HANDLE handle = g_nextHandle++;
    g_handles.emplace(handle, std::move(socket));
    SetLastError(0);
    return handle;
}

} // namespace

HANDLE IcmpCreateFile()
{
    return createHandle(AF_INET);
}

HANDLE Icmp6CreateFile()
{
    return createHandle(AF_INET6);
}

int IcmpCloseHandle(HANDLE icmpHandle)
{
    std::shared_ptr<EchoSocket> socket;
    {
        std::lock_guard lock(g_tableMutex);
        const auto it = g_handles.find(icmpHandle);
        if (it == g_handles.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        socket = std::move(it->second);
        g_handles.erase(it);
        if (socket->kind == IcmpSocketKind::Raw)
            g_rawIdentifiers.erase(socket->identifier);
    }
    SetLastError(0);
    return 1; // the socket closes when the last send using it has returned
}

uint32_t IcmpSendEcho(HANDLE icmpHandle, uint32_t destinationAddress, const void* requestData, uint16_t requestSize,
    const IP_OPTION_INFORMATION* requestOptions, void* replyBuffer, uint32_t replySize, uint32_t timeout)
{
    const std::shared_ptr<EchoSocket> s = findHandle(icmpHandle);
    if (!s || s->family != AF_INET) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!replyBuffer || replySize < sizeof(ICMP_ECHO_REPLY) + requestSize) {
        if (replyBuffer && replySize >= sizeof(ICMP_ECHO_REPLY))
            return fail(replyBuffer, replySize, IP_BUF_TOO_SMALL);
        SetLastError(IP_BUF_TOO_SMALL);
        return 0;
    }
    if (requestSize > 0 && !requestData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (requestSize > kMaxEchoData)
        return fail(replyBuffer, replySize, IP_PACKET_TOO_BIG);
    if (destinationAddress == 0xFFFFFFFFu || destinationAddress == 0)
        return fail(replyBuffer, replySize, IP_BAD_DESTINATION);
    if (const IcmpDestinationGuard guard = g_destinationGuard.load(); guard && !guard(destinationAddress))
        return fail(replyBuffer, replySize, IP_BAD_DESTINATION);

    // A stopped caller sends nothing more.
    EchoCancel* const cancel = ThreadEchoCancel();
    if (cancel && cancel->Cancelled())
        return fail(replyBuffer, replySize, IP_REQ_TIMED_OUT);

    std::lock_guard busy(s->busy);
    const uint8_t ttl = requestOptions ? requestOptions->Ttl : 128;
    const uint8_t flags = requestOptions ? requestOptions->Flags : 0;
    if (ttl == 0) // IP_TTL takes 1 to 255; a request that may take no hop is refused
        return fail(replyBuffer, replySize, IP_BAD_OPTION);
    if (s->ttl != ttl) {
        const int value = ttl;
        if (::setsockopt(s->fd, IPPROTO_IP, IP_TTL, &value, sizeof value) != 0)
            return fail(replyBuffer, replySize, IP_BAD_OPTION);
        s->ttl = ttl;
        // Type of service stays 0, as the socket starts.
    }
    const int pmtu = (flags & 0x02) ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    if (s->pmtuDiscover != pmtu) {
        if (::setsockopt(s->fd, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu) != 0)
            return fail(replyBuffer, replySize, IP_BAD_OPTION);
        s->pmtuDiscover = pmtu;
    }

    // Late answers to earlier echoes are of no use any more.
    drain(s->fd, s->kind == IcmpSocketKind::Ping);

    EchoExpectation expected;
    expected.target = destinationAddress;
    expected.identifier = s->identifier;
    expected.sequence = ++s->sequence;
    expected.dataSize = requestSize;
    const std::vector<uint8_t> packet = buildEchoRequest(
        s->identifier, expected.sequence, static_cast<const uint8_t*>(requestData), requestSize);

    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destinationAddress;
    const Clock::time_point sent = Clock::now();
    ssize_t rc;
    do {
        rc = ::sendto(s->fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return fail(replyBuffer, replySize, statusForSendErrno(errno));

    // A timeout of 0, or one that reads negative as a signed count, checks once without waiting.
    const auto signedTimeout = static_cast<int32_t>(timeout);
    const Clock::time_point deadline = sent + std::chrono::milliseconds(signedTimeout > 0 ? signedTimeout : 0);
    // Room for the largest IP header and our reply, plus one byte so that a
    // longer packet shows as truncated; errors quote at most 576 bytes.
    std::vector<uint8_t> buffer(std::max<size_t>(60 + kIcmpHeaderSize + requestSize + 1, 1024));
    Received received;
    const bool done = waitForSocket(s->fd, deadline, cancel, [&](short revents) {
        if ((revents & POLLERR) && s->kind == IcmpSocketKind::Ping && readErrorQueue(*s, expected, received))
            return true;
        if (revents & POLLERR)
            clearPendingError(s->fd);
        return (revents & POLLIN) && readPackets(*s, expected, buffer, received);
    });
    if (!done)
        return fail(replyBuffer, replySize, IP_REQ_TIMED_OUT);

    const PacketMatch& m = received.match;
    if (m.verdict == PacketVerdict::IcmpError)
        return fail(replyBuffer, replySize, m.status, m.replier);

    const auto rtt = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    ICMP_ECHO_REPLY header {};
    header.Address = m.replier;
    header.Status = IP_SUCCESS;
    header.RoundTripTime = static_cast<uint32_t>(rtt);
    header.DataSize = static_cast<uint16_t>(m.dataSize);
    header.Reserved = 1;
    header.Data = sizeof(ICMP_ECHO_REPLY);
    header.Options.Ttl = m.ttl;
    header.Options.Tos = m.tos;
    header.Options.Flags = m.flags;
    auto* out = static_cast<uint8_t*>(replyBuffer);
    std::memcpy(out, &header, sizeof header);
    if (m.dataSize > 0)
        std::memcpy(out + sizeof header, received.bytes.data() + m.dataOffset, m.dataSize);
    SetLastError(IP_SUCCESS);
    return 1;
}

namespace {

// One IPv6 packet that answers the echo: its source and what came with it.
struct Answer6
{
    PacketMatch match;
    sockaddr_in6 from {};
    uint8_t hopLimit = 0;
    const uint8_t* bytes = nullptr;
};

// Reads every queued ICMPv6 message and hands each that answers the echo to
// `onAnswer`; stops early when that returns true. True when it did.
template <typename OnAnswer>
bool readPackets6(EchoSocket& s, const EchoExpectation6& expected, std::vector<uint8_t>& buffer, OnAnswer onAnswer)
{
    for (;;) {
        Answer6 a;
        alignas(cmsghdr) uint8_t control[256];
        msghdr msg {};
        const ssize_t n = receive(s.fd, 0, buffer.data(), buffer.size(), a.from, control, sizeof control, msg);
        if (n < 0)
            return false;
        if ((msg.msg_flags & MSG_TRUNC) || a.from.sin6_family != AF_INET6)
            continue;
        a.match = matchIcmp6Message(buffer.data(), static_cast<size_t>(n), a.from.sin6_addr.s6_addr, expected,
            s.kind == IcmpSocketKind::Raw && !expected.anySource);
        if (a.match.verdict == PacketVerdict::Ignore)
            continue;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT) {
                int hops = 0;
                std::memcpy(&hops, CMSG_DATA(c), sizeof hops);
                a.hopLimit = static_cast<uint8_t>(hops);
            }
        }
        a.bytes = buffer.data();
        if (onAnswer(a))
            return true;
    }
}

// Reads an ICMPv6 ping socket's error queue; true when an entry concerns the
// echo (to a single host: a group's errors are of no host's concern).
bool readErrorQueue6(EchoSocket& s, const EchoExpectation6& expected, PacketMatch& out)
{
    for (;;) {
        uint8_t quoted[1280];
        sockaddr_in6 sentTo {};
        alignas(cmsghdr) uint8_t control[512];
        msghdr msg {};
        const ssize_t n = receive(s.fd, MSG_ERRQUEUE, quoted, sizeof quoted, sentTo, control, sizeof control, msg);
        if (n < 0)
            return false;
        if (expected.anySource)
            continue;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != IPPROTO_IPV6 || c->cmsg_type != IPV6_RECVERR)
                continue;
            sock_extended_err ee;
            std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
            PacketMatch m;
            if (ee.ee_origin == SO_EE_ORIGIN_ICMP6) {
                m = matchQueuedError6(ee.ee_type, ee.ee_code, sentTo.sin6_addr.s6_addr, quoted,
                    static_cast<size_t>(n), expected);
            } else if (ee.ee_origin == SO_EE_ORIGIN_LOCAL
                && std::memcmp(sentTo.sin6_addr.s6_addr, expected.target, 16) == 0) {
                m.verdict = PacketVerdict::IcmpError;
                m.status = statusForSendErrno(static_cast<int>(ee.ee_errno));
            }
            if (m.verdict != PacketVerdict::Ignore) {
                out = m;
                return true;
            }
        }
    }
}

uint32_t fail6(void* replyBuffer, uint32_t replySize, uint32_t status)
{
    if (replyBuffer && replySize >= sizeof(ICMPV6_ECHO_REPLY)) {
        ICMPV6_ECHO_REPLY header {};
        header.Status = status;
        std::memcpy(replyBuffer, &header, sizeof header);
    }
    SetLastError(status);
    return 0;
}

// The record of one replier, with the interface its answer came in on.
ICMPV6_ECHO_REPLY replyRecord(const Answer6& a, std::chrono::microseconds rtt)
{
    ICMPV6_ECHO_REPLY r {};
    std::memcpy(r.Address.Address, a.from.sin6_addr.s6_addr, 16);
    r.Address.ScopeId = a.from.sin6_scope_id;
    r.Status = IP_SUCCESS;
    r.RoundTripTime = static_cast<uint32_t>(rtt.count() / 1000);
    r.RoundTripMicros = static_cast<uint32_t>(std::min<int64_t>(rtt.count(), UINT32_MAX));
    r.Options.Ttl = a.hopLimit;
    return r;
}

bool setHops(EchoSocket& s, uint8_t hops)
{
    if (s.ttl == hops)
        return true;
    const int value = hops;
    // A group echo goes out with the multicast hop limit, a host's with the unicast one.
    if (::setsockopt(s.fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &value, sizeof value) != 0
        || ::setsockopt(s.fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &value, sizeof value) != 0)
        return false;
    s.ttl = hops;
    return true;
}

} // namespace

uint32_t Icmp6SendEcho2(HANDLE icmpHandle, const IPV6_ADDRESS_EX* destination, const void* requestData,
    uint16_t requestSize, const IP_OPTION_INFORMATION* requestOptions, void* replyBuffer, uint32_t replySize,
    uint32_t timeout)
{
    const std::shared_ptr<EchoSocket> s = findHandle(icmpHandle);
    if (!s || s->family != AF_INET6) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!destination || (requestSize > 0 && !requestData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const bool group = destination->Address[0] == 0xff;
    // A host's reply carries its data after the record; a group's records carry none.
    const size_t needed = sizeof(ICMPV6_ECHO_REPLY) + (group ? 0 : requestSize);
    if (!replyBuffer || replySize < needed) {
        if (replyBuffer && replySize >= sizeof(ICMPV6_ECHO_REPLY))
            return fail6(replyBuffer, replySize, IP_BUF_TOO_SMALL);
        SetLastError(IP_BUF_TOO_SMALL);
        return 0;
    }
    if (requestSize > kMaxEchoData6)
        return fail6(replyBuffer, replySize, IP_PACKET_TOO_BIG);
    static constexpr uint8_t kUnspecified[16] = {};
    if (std::memcmp(destination->Address, kUnspecified, 16) == 0)
        return fail6(replyBuffer, replySize, IP_BAD_DESTINATION);
    if (const Icmp6DestinationGuard guard = g_destinationGuard6.load(); guard && !guard(*destination))
        return fail6(replyBuffer, replySize, IP_BAD_DESTINATION);

    EchoCancel* const cancel = ThreadEchoCancel();
    if (cancel && cancel->Cancelled())
        return fail6(replyBuffer, replySize, IP_REQ_TIMED_OUT);

    std::lock_guard busy(s->busy);
    const uint8_t hops = requestOptions ? requestOptions->Ttl : 128;
    if (hops == 0 || !setHops(*s, hops))
        return fail6(replyBuffer, replySize, IP_BAD_OPTION);

    drain(s->fd, s->kind == IcmpSocketKind::Ping);

    EchoExpectation6 expected;
    std::memcpy(expected.target, destination->Address, 16);
    expected.anySource = group;
    expected.identifier = s->identifier;
    expected.sequence = ++s->sequence;
    expected.dataSize = requestSize;
    const std::vector<uint8_t> packet = buildEchoRequest6(
        s->identifier, expected.sequence, static_cast<const uint8_t*>(requestData), requestSize);

    sockaddr_in6 to {};
    to.sin6_family = AF_INET6;
    std::memcpy(to.sin6_addr.s6_addr, destination->Address, 16);
    to.sin6_scope_id = destination->ScopeId;
    const Clock::time_point sent = Clock::now();
    ssize_t rc;
    do {
        rc = ::sendto(s->fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        // A link-local or group address without a zone, or a zone with no interface.
        if (errno == EINVAL || errno == ENODEV || errno == EADDRNOTAVAIL)
            return fail6(replyBuffer, replySize, IP_BAD_DESTINATION);
        return fail6(replyBuffer, replySize, statusForSendErrno(errno));
    }

    const auto signedTimeout = static_cast<int32_t>(timeout);
    const Clock::time_point deadline = sent + std::chrono::milliseconds(signedTimeout > 0 ? signedTimeout : 0);
    std::vector<uint8_t> buffer(std::max<size_t>(kIcmpHeaderSize + requestSize + 1, 1280));
    auto elapsed = [sent]() { return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent); };
    auto* out = static_cast<uint8_t*>(replyBuffer);

    if (group) {
        // Every host of the link answers: one record each, in the order they
        // first answered, until the wait ends. Records beyond the buffer are
        // counted as an overflow only, so a flood costs no memory.
        const size_t capacity = replySize / sizeof(ICMPV6_ECHO_REPLY);
        std::unordered_set<std::string> seen;
        size_t count = 0;
        bool overflow = false;
        waitForSocket(s->fd, deadline, cancel, [&](short revents) {
            if ((revents & POLLERR) && s->kind == IcmpSocketKind::Ping) {
                PacketMatch ignored;
                readErrorQueue6(*s, expected, ignored);
            }
            if (revents & POLLERR)
                clearPendingError(s->fd);
            if (revents & POLLIN) {
                readPackets6(*s, expected, buffer, [&](const Answer6& a) {
                    if (a.match.verdict != PacketVerdict::Reply)
                        return false;
                    std::string key(reinterpret_cast<const char*>(a.from.sin6_addr.s6_addr), 16);
                    key.append(reinterpret_cast<const char*>(&a.from.sin6_scope_id), 4);
                    if (seen.count(key))
                        return false;
                    if (count == capacity) {
                        overflow = true;
                        return false;
                    }
                    seen.insert(std::move(key));
                    const ICMPV6_ECHO_REPLY r = replyRecord(a, elapsed());
                    std::memcpy(out + count * sizeof r, &r, sizeof r);
                    ++count;
                    return false;
                });
            }
            return false;
        });
        if (count == 0)
            return fail6(replyBuffer, replySize, IP_REQ_TIMED_OUT);
        // The buffer could not take every host that answered.
        SetLastError(overflow ? IP_BUF_TOO_SMALL : IP_SUCCESS);
        return static_cast<uint32_t>(count);
    }

    PacketMatch error;
    ICMPV6_ECHO_REPLY reply {};
    size_t dataSize = 0;
    bool answered = false;
    const bool done = waitForSocket(s->fd, deadline, cancel, [&](short revents) {
        if ((revents & POLLERR) && s->kind == IcmpSocketKind::Ping && readErrorQueue6(*s, expected, error))
            return true;
        if (revents & POLLERR)
            clearPendingError(s->fd);
        return (revents & POLLIN) && readPackets6(*s, expected, buffer, [&](const Answer6& a) {
            if (a.match.verdict == PacketVerdict::IcmpError) {
                error = a.match;
                return true;
            }
            reply = replyRecord(a, elapsed());
            dataSize = a.match.dataSize;
            if (dataSize > 0)
                std::memcpy(out + sizeof reply, a.bytes + a.match.dataOffset, dataSize);
            answered = true;
            return true;
        });
    });
    if (!done)
        return fail6(replyBuffer, replySize, IP_REQ_TIMED_OUT);
    if (!answered)
        return fail6(replyBuffer, replySize, error.status);
    std::memcpy(out, &reply, sizeof reply);
    SetLastError(IP_SUCCESS);
    return 1;
}

ModuleExports icmpServiceExports()
{
    return {
        { "IcmpCreateFile", reinterpret_cast<FARPROC>(&IcmpCreateFile) },
        { "IcmpCloseHandle", reinterpret_cast<FARPROC>(&IcmpCloseHandle) },
        { "IcmpSendEcho", reinterpret_cast<FARPROC>(&IcmpSendEcho) },
        { "Icmp6CreateFile", reinterpret_cast<FARPROC>(&Icmp6CreateFile) },
        { "Icmp6SendEcho2", reinterpret_cast<FARPROC>(&Icmp6SendEcho2) },
    };
}

void RegisterIcmpService()
{
    RegisterModule("icmp.dll", icmpServiceExports());
}

void SetIcmpDestinationGuard(IcmpDestinationGuard guard)
{
    g_destinationGuard.store(guard);
}

IcmpDestinationGuard GetIcmpDestinationGuard()
{
    return g_destinationGuard.load();
}

void SetIcmp6DestinationGuard(Icmp6DestinationGuard guard)
{
    g_destinationGuard6.store(guard);
}

Icmp6DestinationGuard GetIcmp6DestinationGuard()
{
    return g_destinationGuard6.load();
}

void SetIcmpSocketMode(IcmpSocketMode mode)
{
    g_mode.store(mode);
}

IcmpSocketMode GetIcmpSocketMode()
{
    return g_mode.load();
}

IcmpSocketKind IcmpHandleSocketKind(HANDLE icmpHandle)
{
    const std::shared_ptr<EchoSocket> s = findHandle(icmpHandle);
    return s ? s->kind : IcmpSocketKind::None;
}

std::string IcmpErrorText(uint32_t code, bool ipv6)
{
    const std::string icmp = ipv6 ? "ICMPv6" : "ICMP";
    switch (code) {
    case EACCES:
    case EPERM:
        // ICMPv6 ping sockets follow the same group range as ICMP ones.
        return icmp + " not permitted: " + std::strerror(static_cast<int>(code))
            + " (ping sockets need a group inside net.ipv4.ping_group_range, raw sockets need CAP_NET_RAW);"
              " see README";
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT:
        if (ipv6)
            return std::string("ICMPv6 sockets not supported (IPv6 disabled or not in this kernel): ")
                + std::strerror(static_cast<int>(code));
        return std::string("ICMP sockets not supported by this kernel: ") + std::strerror(static_cast<int>(code));
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return "No resources for an " + icmp + " socket: " + std::strerror(static_cast<int>(code));
    case IP_SUCCESS:
        return "Success";
    case IP_BUF_TOO_SMALL:
        return "Reply buffer too small";
    case IP_DEST_NET_UNREACHABLE:
        return "Destination net unreachable";
    case IP_DEST_HOST_UNREACHABLE:
        return "Destination host unreachable";
    case IP_DEST_PROT_UNREACHABLE:
        return "Destination protocol unreachable";
    case IP_DEST_PORT_UNREACHABLE:
        return "Destination port unreachable";
    case IP_NO_RESOURCES:
        return "No resources";
    case IP_BAD_OPTION:
        return "Bad option";
    case IP_PACKET_TOO_BIG:
        return "Packet too big";
    case IP_REQ_TIMED_OUT:
        return "Request timed out";
    case IP_BAD_ROUTE:
        return "Bad route";
    case IP_TTL_EXPIRED_TRANSIT:
        return "TTL expired in transit";
    case IP_TTL_EXPIRED_REASSEM:
        return "TTL expired during reassembly";
    case IP_PARAM_PROBLEM:
        return "Parameter problem";
    case IP_SOURCE_QUENCH:
        return "Source quench";
    case IP_BAD_DESTINATION:
        return "Bad destination";
    case IP_GENERAL_FAILURE:
        return "General failure";
    default:
        if (code < 4096)
            return std::strerror(static_cast<int>(code));
        return "Error " + std::to_string(code);
    }
}

} // namespace platform
