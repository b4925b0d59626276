/*
 * Answers two questions about a numeric address from the system: the host name getnameinfo maps it
 * back to, and the link-layer address in the kernel's neighbour table, read over a netlink route
 * socket. Text is first turned into a BinaryAddress by parseAddress. For the neighbour, the kernel
 * is then asked for the outgoing interface, unless the address carries a zone, and for the one
 * neighbour entry on that interface; kernelAnswer sends each request and waits for its answer.
 * While a hook is set through SetReverseNameHook or SetNeighbourHook, it answers instead of the
 * system, and both hooks are read and replaced under one mutex.
 */
#include "platform/HostLookup.h"

#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// Raised just before getnameinfo and lowered just after, so it counts the lookups waiting in the
// resolver at this moment, across all threads.
std::atomic<int> g_reverseLookups { 0 };
std::mutex g_hooksLock;
// Each hook is held as a shared_ptr to a const function, so a caller can keep it alive after the
// lock is released; null means the system answers.
std::shared_ptr<const ReverseNameHook> g_reverseHook;
std::shared_ptr<const NeighbourHook> g_neighbourHook;

// Copies the pointer under the lock and returns the copy. The hook is then called outside the
// lock, so a slow hook holds up no other lookup, and a concurrent Set call that replaces or clears
// it cannot destroy a function still running.
template <typename Hook> std::shared_ptr<const Hook> currentHook(const std::shared_ptr<const Hook>& hook)
{
    const std::lock_guard lock(g_hooksLock);
    return hook;
}

// The address in binary form: its family and its bytes (4 or 16), and for an
// IPv6 address with a zone (fe80::1%eth0) the index of its interface.
struct BinaryAddress
{
    int family = AF_UNSPEC;
    std::array<uint8_t, 16> bytes {};
    size_t length = 0;
    uint32_t interfaceIndex = 0;
};

// Tries IPv4 dotted text first, then IPv6 through ParseIpv6, which also yields the zone's
// interface index (0 without a zone); any other text, names included, gives nothing.
std::optional<BinaryAddress> parseAddress(const std::string& address)
{
    BinaryAddress binary;
    if (::inet_pton(AF_INET, address.c_str(), binary.bytes.data()) == 1) {
        binary.family = AF_INET;
        binary.length = 4;
        return binary;
    }
    IPV6_ADDRESS_EX address6 {};
    if (ParseIpv6(address, address6) == Ipv6Text::Address) {
        binary.family = AF_INET6;
        binary.length = 16;
        std::memcpy(binary.bytes.data(), address6.Address, 16);
        binary.interfaceIndex = address6.ScopeId;
        return binary;
    }
    return std::nullopt;
}

// Closes the netlink socket on each return from systemNeighbourMac; a negative fd from a failed
// socket call is left alone.
struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Neighbour states whose link-layer address is known and in use.
constexpr uint16_t kUsableStates = NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT;

// One RTM_NEWNEIGH message: the MAC address when it is the entry of target.
std::optional<MacAddress> entryMac(const nlmsghdr* message, const BinaryAddress& target)
{
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
        return std::nullopt;
    const auto* entry = static_cast<const ndmsg*>(NLMSG_DATA(message));
    // Only entries of the target's family whose state says the link-layer address is known pass;
    // an entry that is incomplete or failed is refused here.
    if (entry->ndm_family != target.family || !(entry->ndm_state & kUsableStates))
        return std::nullopt;
    // A link-local address is one host per link: the entry of the zone's link.
    if (target.interfaceIndex != 0 && static_cast<uint32_t>(entry->ndm_ifindex) != target.interfaceIndex)
        return std::nullopt;
    bool isTarget = false;
    std::optional<MacAddress> mac;
    // The attributes follow the aligned ndmsg; length is what remains of the message after it, and
    // RTA_OK and RTA_NEXT count it down.
    int length = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
    for (const rtattr* attribute = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(entry)
             + NLMSG_ALIGN(sizeof(ndmsg)));
         RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        const size_t size = RTA_PAYLOAD(attribute);
        // NDA_DST must equal the target in length (4 or 16) and byte for byte. Only a 6-byte
        // link-layer address is taken, so an address of any other size counts as none.
        if (attribute->rta_type == NDA_DST)
            isTarget = size == target.length && std::memcmp(RTA_DATA(attribute), target.bytes.data(), size) == 0;
        else if (attribute->rta_type == NDA_LLADDR && size == 6)
            std::memcpy(mac.emplace().data(), RTA_DATA(attribute), 6);
    }
    // An answer needs both a matching destination and a MAC; an all-zero MAC is treated as no
    // address.
    if (!isTarget || !mac || *mac == MacAddress {})
        return std::nullopt;
    return mac;
}

// A request to the kernel's routing service: a header, its family's message
// and room for the address attribute.
template <typename Body> struct NetlinkRequest
{
    nlmsghdr header;
    Body body;
    // Room for one address attribute: RTA_SPACE(16) = 20 bytes fits the largest, an IPv6 address.
    char attributes[RTA_SPACE(16)];

    NetlinkRequest(uint16_t type, uint32_t sequence)
        : header {}
        , body {}
        , attributes {}
    {
        header.nlmsg_len = NLMSG_LENGTH(sizeof(Body));
        header.nlmsg_type = type;
        header.nlmsg_flags = NLM_F_REQUEST;
        header.nlmsg_seq = sequence;
    }
    // Writes the attribute at the aligned end of the message and grows nlmsg_len to cover it. With
    // a 12-byte body nlmsg_len starts at NLMSG_LENGTH(12) = 28. An IPv4 address then adds
    // RTA_SPACE(4) = 8, giving 36; an IPv6 address adds RTA_SPACE(16) = 20, giving 48. Call it
    // only once, because the buffer holds a single attribute.
    void addAddress(uint16_t type, const BinaryAddress& address)
    {
        auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(this) + NLMSG_ALIGN(header.nlmsg_len));
        attribute->rta_type = type;
        attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(address.length));
        std::memcpy(RTA_DATA(attribute), address.bytes.data(), address.length);
        header.nlmsg_len = NLMSG_ALIGN(header.nlmsg_len) + RTA_SPACE(address.length);
    }
};

// The kernel's answer to request, a request for one object (not a dump): its
// message, or nothing when it answered with an error (no route, no entry).
std::optional<std::vector<char>> kernelAnswer(int fd, const nlmsghdr& request)
{
    // A zeroed sockaddr_nl has port 0, which addresses the kernel.
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        return std::nullopt;
    // Each recv reads one datagram. The buffer is then cut to the first message's length, so
    // callers get exactly one nlmsghdr and its payload.
    std::vector<char> buffer(8192);
    for (;;) {
        const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
        // A signal during the wait retries the read; end of stream, any other error or a malformed
        // first header gives nothing.
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            return std::nullopt;
        const auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data());
        if (!NLMSG_OK(message, static_cast<int>(received)))
            return std::nullopt;
        if (message->nlmsg_seq != request.nlmsg_seq)
            continue; // the answer to an earlier request that gave up waiting
        if (message->nlmsg_type == NLMSG_ERROR)
            return std::nullopt;
        buffer.resize(message->nlmsg_len);
        return buffer;
    }
}

// The interface the kernel would send to target through.
std::optional<uint32_t> routeInterface(int fd, const BinaryAddress& target)
{
    NetlinkRequest<rtmsg> request(RTM_GETROUTE, 1);
    request.body.rtm_family = static_cast<uint8_t>(target.family);
    // A prefix length covering the whole address (32 for IPv4, 128 for IPv6) asks for the route to
    // this one host.
    request.body.rtm_dst_len = static_cast<uint8_t>(target.length * 8);
    request.addAddress(RTA_DST, target);
    const std::optional<std::vector<char>> answer = kernelAnswer(fd, request.header);
    if (!answer)
        return std::nullopt;
    const auto* message = reinterpret_cast<const nlmsghdr*>(answer->data());
    if (message->nlmsg_type != RTM_NEWROUTE || message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return std::nullopt;
    int length = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof(rtmsg)));
    for (const rtattr* attribute = RTM_RTA(static_cast<const rtmsg*>(NLMSG_DATA(message))); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        // The route's first output-interface attribute with a 4-byte payload is the answer; a
        // route without one gives nothing.
        if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) == sizeof(uint32_t)) {
            uint32_t index = 0;
            std::memcpy(&index, RTA_DATA(attribute), sizeof index);
            return index;
        }
    }
    return std::nullopt;
}

// The neighbour entry of target on the link it is reached through (its zone's
// link, or the one its route goes out of): one entry asked for, rather than
// the whole table read, which during a sweep holds an entry for every address
// tried.
std::optional<MacAddress> systemNeighbourMac(const BinaryAddress& target)
{
    const Descriptor socket { ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE) };
    if (socket.fd < 0)
        return std::nullopt;
    // A zone fixes the link; otherwise the route decides it. The same socket carries both
    // requests, which are told apart by sequence numbers 1 and 2.
    const std::optional<uint32_t> link
        = target.interfaceIndex != 0 ? std::optional(target.interfaceIndex) : routeInterface(socket.fd, target);
    if (!link)
        return std::nullopt;
    NetlinkRequest<ndmsg> request(RTM_GETNEIGH, 2);
    request.body.ndm_family = static_cast<uint8_t>(target.family);
    // The interface index narrows the lookup to that link. When the kernel has no entry there it
    // answers with an error, which kernelAnswer turns into nothing.
    request.body.ndm_ifindex = static_cast<int>(*link);
    request.addAddress(NDA_DST, target);
    const std::optional<std::vector<char>> answer = kernelAnswer(socket.fd, request.header);
    if (!answer)
        return std::nullopt;
    const auto* message = reinterpret_cast<const nlmsghdr*>(answer->data());
    return message->nlmsg_type == RTM_NEWNEIGH ? entryMac(message, target) : std::nullopt;
}

} // namespace

std::string ReverseName(const std::string& address)
{
    // A set hook answers alone, even for text that isn't a numeric address.
    if (const auto hook = currentHook(g_reverseHook))
        return (*hook)(address);
    const std::optional<BinaryAddress> binary = parseAddress(address);
    if (!binary)
        return std::string();
    // The sockaddr is built from the parsed bytes. For IPv6 the zone's interface index goes into
    // sin6_scope_id, so a link-local address is looked up on its own link.
    sockaddr_storage storage {};
    socklen_t length = 0;
    if (binary->family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        std::memcpy(&in->sin_addr, binary->bytes.data(), 4);
        length = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        std::memcpy(&in6->sin6_addr, binary->bytes.data(), 16);
        in6->sin6_scope_id = binary->interfaceIndex;
        length = sizeof(sockaddr_in6);
    }
    char name[NI_MAXHOST] = {};
    ++g_reverseLookups;
    // NI_NAMEREQD makes getnameinfo fail, rather than return the numeric form, when no name is
    // found. A missing name thus becomes the empty string instead of the address handed back.
    const int rc = ::getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, name, sizeof name, nullptr, 0,
        NI_NAMEREQD);
    --g_reverseLookups;
    return rc == 0 ? std::string(name) : std::string();
}

// A snapshot that can change as soon as it is read.
int RunningReverseLookups()
{
    return g_reverseLookups.load();
}

std::optional<MacAddress> NeighbourMac(const std::string& address)
{
    if (const auto hook = currentHook(g_neighbourHook))
        return (*hook)(address);
    const std::optional<BinaryAddress> binary = parseAddress(address);
    if (!binary)
        return std::nullopt;
    return systemNeighbourMac(*binary);
}

void SetReverseNameHook(ReverseNameHook hook)
{
    const std::lock_guard lock(g_hooksLock);
    // An empty std::function sets the hook back to null. Callers already holding the old pointer
    // keep their copy until their call ends.
    g_reverseHook = hook ? std::make_shared<const ReverseNameHook>(std::move(hook)) : nullptr;
}

void SetNeighbourHook(NeighbourHook hook)
{
    const std::lock_guard lock(g_hooksLock);
    // Same rule as SetReverseNameHook: an empty function restores the answer from the kernel's
    // table.
    g_neighbourHook = hook ? std::make_shared<const NeighbourHook>(std::move(hook)) : nullptr;
}

} // namespace platform
