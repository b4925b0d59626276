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

std::atomic<int> g_reverseLookups { 0 };
std::mutex g_hooksLock;
std::shared_ptr<const ReverseNameHook> g_reverseHook;
std::shared_ptr<const NeighbourHook> g_neighbourHook;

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

// One RTM_NEWNEIGH message of a dump: the MAC address when it is the entry of target.
std::optional<MacAddress> entryMac(const nlmsghdr* message, const BinaryAddress& target)
{
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
        return std::nullopt;
    const auto* entry = static_cast<const ndmsg*>(NLMSG_DATA(message));
    if (entry->ndm_family != target.family || !(entry->ndm_state & kUsableStates))
        return std::nullopt;
    // A link-local address is one host per link: the entry of the zone's link.
    if (target.interfaceIndex != 0 && static_cast<uint32_t>(entry->ndm_ifindex) != target.interfaceIndex)
        return std::nullopt;
    bool isTarget = false;
    std::optional<MacAddress> mac;
    int length = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
    for (const rtattr* attribute = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(entry)
             + NLMSG_ALIGN(sizeof(ndmsg)));
         RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        const size_t size = RTA_PAYLOAD(attribute);
        if (attribute->rta_type == NDA_DST)
            isTarget = size == target.length && std::memcmp(RTA_DATA(attribute), target.bytes.data(), size) == 0;
        else if (attribute->rta_type == NDA_LLADDR && size == 6)
            std::memcpy(mac.emplace().data(), RTA_DATA(attribute), 6);
    }
    if (!isTarget || !mac || *mac == MacAddress {})
        return std::nullopt;
    return mac;
}

std::optional<MacAddress> systemNeighbourMac(const BinaryAddress& target)
{
    const Descriptor socket { ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE) };
    if (socket.fd < 0)
        return std::nullopt;
    struct
    {
        nlmsghdr header;
        ndmsg body;
    } request {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.ndm_family = static_cast<uint8_t>(target.family);
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel)
        < 0)
        return std::nullopt;

    // The whole dump is read, so that the socket ends clean; the entry is kept
    // as it passes.
    std::optional<MacAddress> found;
    std::vector<char> buffer(32 * 1024);
    for (;;) {
        const ssize_t received = ::recv(socket.fd, buffer.data(), buffer.size(), 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            return found;
        int length = static_cast<int>(received);
        for (const auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(message, length);
             message = NLMSG_NEXT(message, length)) {
            if (message->nlmsg_type == NLMSG_DONE || message->nlmsg_type == NLMSG_ERROR)
                return found;
            if (message->nlmsg_type == RTM_NEWNEIGH && !found)
                found = entryMac(message, target);
        }
    }
}

} // namespace

std::string ReverseName(const std::string& address)
{
    if (const auto hook = currentHook(g_reverseHook))
        return (*hook)(address);
    const std::optional<BinaryAddress> binary = parseAddress(address);
    if (!binary)
        return std::string();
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
    const int rc = ::getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, name, sizeof name, nullptr, 0,
        NI_NAMEREQD);
    --g_reverseLookups;
    return rc == 0 ? std::string(name) : std::string();
}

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
    g_reverseHook = hook ? std::make_shared<const ReverseNameHook>(std::move(hook)) : nullptr;
}

void SetNeighbourHook(NeighbourHook hook)
{
    const std::lock_guard lock(g_hooksLock);
    g_neighbourHook = hook ? std::make_shared<const NeighbourHook>(std::move(hook)) : nullptr;
}

} // namespace platform
