/*
 * Implements the sockets layer on a POSIX system. Start-ups are counted in atomics, dotted IPv4
 * text is parsed and printed, and names are resolved through getaddrinfo or, while one is set, a
 * test hook. gethostbyname and inet_ntoa write into thread_local storage, so each result stays
 * intact until the same thread calls again. The hooks are shared_ptr copies taken under one mutex
 * and called outside it, so replacing a hook during a lookup leaves the running call's function
 * alive. The IPv6 helpers map "%zone" suffixes to and from interface indexes through the system's
 * interface tables.
 */
#include "platform/Sockets.h"

#include "platform/IcmpApi.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace platform {
namespace {

// Successful WSAStartup calls not yet balanced by WSACleanup; a nonzero g_startupFailure is what
// every WSAStartup returns; g_resolverCalls counts each gethostbyname call, failures and null
// names included.
std::atomic<int> g_startups { 0 };
std::atomic<int> g_startupFailure { 0 };
std::atomic<int> g_resolverCalls { 0 };

std::mutex g_hookMutex;
// Changed only by the setters; readers copy the pointer under g_hookMutex and call it unlocked, so
// a hook replaced meanwhile still lives until the copy is dropped.
std::shared_ptr<const ResolverHook> g_hook;
std::shared_ptr<const Resolver6Hook> g_hook6;

// Per-thread results: valid until the same thread's next call.
struct HostStorage
{
    std::string name;
    uint32_t address = 0;
    // Becomes h_addr_list: one pointer to address, then the null terminator.
    const uint32_t* list[2] = { nullptr, nullptr };
    HostEntry entry {};
};
// The entry points into this object's own members, which is why it is per-thread and only valid
// until the thread's next gethostbyname.
thread_local HostStorage t_host;
thread_local char t_ntoa[16];

// EAI_NODATA and EAI_ADDRFAMILY exist only on some systems, hence the guards; both map to
// WSANO_DATA, a name with no address of the family.
int mapResolverError(int eai)
{
    switch (eai) {
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return WSANO_DATA;
    case EAI_MEMORY:
        return WSAENOBUFS;
    default: // EAI_FAIL, EAI_SYSTEM, ...
        return WSANO_RECOVERY;
    }
}

// Asks the system resolver, which getaddrinfo makes safe on many threads at
// once, for the first address of a family: 0 with the address and the
// official name, or a resolver error.
int systemResolveFamily(const std::string& name, int family, std::string& officialName, sockaddr_storage& found)
{
    addrinfo hints {};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_RAW; // one entry per address, not one per socket type
    hints.ai_flags = AI_CANONNAME;
    addrinfo* result = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &result);
    if (rc != 0)
        return mapResolverError(rc);
    // Frees the list on every return once getaddrinfo has succeeded.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(result, &::freeaddrinfo);
    for (const addrinfo* ai = result; ai; ai = ai->ai_next) {
        // Entries of another family, or too large for sockaddr_storage, are skipped; if none
        // remain the result is WSANO_DATA.
        if (ai->ai_family != family || !ai->ai_addr || ai->ai_addrlen > sizeof found)
            continue;
        std::memcpy(&found, ai->ai_addr, ai->ai_addrlen);
        // With AI_CANONNAME the canonical name is read from the first entry, not from the matched
        // one; without one the queried name stands.
        officialName = result->ai_canonname ? result->ai_canonname : name;
        return 0;
    }
    return WSANO_DATA;
}

int systemResolve(const std::string& name, std::string& officialName, uint32_t& address)
{
    sockaddr_storage found {};
    const int rc = systemResolveFamily(name, AF_INET, officialName, found);
    if (rc == 0)
        address = reinterpret_cast<const sockaddr_in*>(&found)->sin_addr.s_addr;
    return rc;
}

int systemResolve6(const std::string& name, std::string& officialName, IPV6_ADDRESS_EX& address)
{
    sockaddr_storage found {};
    const int rc = systemResolveFamily(name, AF_INET6, officialName, found);
    if (rc == 0) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&found);
        std::memcpy(address.Address, in6->sin6_addr.s6_addr, 16);
        address.ScopeId = in6->sin6_scope_id;
    }
    return rc;
}

// Strictly four decimal octets, 0 to 255, of at most three digits each.
bool parseDotted(const char* text, uint32_t& address)
{
    if (!text)
        return false;
    uint8_t octets[4];
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*p != '.')
                return false;
            ++p;
        }
        int value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            if (++digits > 3)
                return false;
            value = value * 10 + (*p - '0');
            ++p;
        }
        if (digits == 0 || value > 255)
            return false;
        octets[i] = static_cast<uint8_t>(value);
    }
    if (*p != '\0')
        return false;
    // Copying the octets in text order puts the first octet in the lowest byte, which is network
    // byte order on any host.
    std::memcpy(&address, octets, 4);
    return true;
}

} // namespace

int WSAStartup(uint16_t versionRequested, WSADATA* data)
{
    // An injected failure wins over the version check and does not count as a start-up.
    if (const int failure = g_startupFailure.load())
        return failure;
    // Only the low byte is checked: 0x0202 and 0x0001 pass, 0x0100 fails.
    if ((versionRequested & 0xff) < 1)
        return WSAVERNOTSUPPORTED;
    if (data) {
        // The versions reported are fixed, whatever was requested.
        data->wVersion = 0x0101;
        data->wHighVersion = 0x0202;
    }
    ++g_startups;
    return 0;
}

int WSACleanup()
{
    int current = g_startups.load();
    // The exchange decrements only while the count is positive, so concurrent cleanups cannot
    // drive it below zero; a failed exchange reloads current and rechecks. Afterwards current is
    // the value before the decrement.
    while (current > 0 && !g_startups.compare_exchange_weak(current, current - 1)) { }
    if (current <= 0) {
        WSASetLastError(WSANOTINITIALISED);
        return -1;
    }
    return 0;
}

int StartupCount()
{
    return g_startups.load();
}

void SetStartupFailure(int code)
{
    g_startupFailure.store(code);
}

uint32_t inet_addr(const char* text)
{
    uint32_t address = INADDR_NONE_VALUE;
    return parseDotted(text, address) ? address : INADDR_NONE_VALUE;
}

const char* inet_ntoa(uint32_t address)
{
    // Bytes are read in memory order, so a network-order address prints its first octet first.
    const auto* b = reinterpret_cast<const uint8_t*>(&address);
    std::snprintf(t_ntoa, sizeof t_ntoa, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return t_ntoa;
}

const HostEntry* gethostbyname(const char* name)
{
    // Counted before the null check, so every call counts.
    ++g_resolverCalls;
    if (!name) {
        WSASetLastError(WSAEFAULT);
        return nullptr;
    }
    std::shared_ptr<const ResolverHook> hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_hook;
    }
    std::string officialName;
    uint32_t address = 0;
    int rc = 0;
    // A dotted address is its own entry, 255.255.255.255 included, which
    // inet_addr cannot tell from a failure.
    if (parseDotted(name, address))
        officialName = name;
    else
        rc = hook ? (*hook)(name, officialName, address) : systemResolve(name, officialName, address);
    // The hook's code or the mapped resolver code becomes the thread's last error.
    if (rc != 0) {
        WSASetLastError(rc);
        return nullptr;
    }
    HostStorage& h = t_host;
    h.name = officialName;
    h.address = address;
    // Rebuilt on each call, since the pointer targets this thread's own storage.
    h.list[0] = &h.address;
    h.list[1] = nullptr;
    h.entry.h_name = h.name.c_str();
    h.entry.h_length = 4;
    h.entry.h_addr_list = h.list;
    // Success clears the thread's last error.
    WSASetLastError(0);
    return &h.entry;
}

Ipv6Text ParseIpv6(const std::string& text, IPV6_ADDRESS_EX& address, std::string* zone)
{
    // Only the first "%" splits; the text before it must be a whole IPv6 address, so "%eth0" alone
    // is NotIpv6.
    const size_t percent = text.find('%');
    const std::string bare = text.substr(0, percent);
    in6_addr parsed {};
    if (bare.empty() || ::inet_pton(AF_INET6, bare.c_str(), &parsed) != 1)
        return Ipv6Text::NotIpv6;
    std::memcpy(address.Address, parsed.s6_addr, 16);
    address.ScopeId = 0;
    if (percent == std::string::npos)
        return Ipv6Text::Address;
    const std::string name = text.substr(percent + 1);
    if (zone)
        *zone = name;
    // An interface by name, or by its index.
    unsigned index = name.size() < IF_NAMESIZE ? ::if_nametoindex(name.c_str()) : 0;
    // At most nine digits keeps stoul's value within an unsigned, so the cast cannot wrap.
    // Example: "fe80::1%2" with no interface named "2" but an interface of index 2 gives ScopeId
    // 2.
    if (index == 0 && !name.empty() && name.size() <= 9
        && name.find_first_not_of("0123456789") == std::string::npos) {
        char check[IF_NAMESIZE];
        const auto number = static_cast<unsigned>(std::stoul(name));
        if (::if_indextoname(number, check))
            index = number;
    }
    if (index == 0)
        return Ipv6Text::UnknownZone;
    address.ScopeId = index;
    return Ipv6Text::Address;
}

std::string FormatIpv6(const IPV6_ADDRESS_EX& address)
{
    // Zeroed, so a failed inet_ntop leaves empty text rather than garbage.
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, address.Address, text, sizeof text);
    std::string result = text;
    if (address.ScopeId != 0) {
        char name[IF_NAMESIZE] = {};
        result += '%';
        // An index with no interface name is printed as the number: "fe80::1%7".
        result += ::if_indextoname(address.ScopeId, name) ? std::string(name) : std::to_string(address.ScopeId);
    }
    return result;
}

bool IsIpv6Group(const IPV6_ADDRESS_EX& address)
{
    return address.Address[0] == 0xff;
}

std::vector<std::string> InterfaceNames()
{
    std::vector<std::string> names;
    struct if_nameindex* list = ::if_nameindex();
    if (!list)
        return names;
    // The array ends at an entry with index 0 or a null name.
    for (const struct if_nameindex* i = list; i->if_index != 0 && i->if_name; ++i)
        names.emplace_back(i->if_name);
    ::if_freenameindex(list);
    return names;
}

std::string UnknownInterfaceText(const std::string& zone)
{
    std::string list;
    for (const std::string& name : InterfaceNames())
        list += (list.empty() ? "" : ", ") + name;
    const std::string what = zone.empty() ? "No interface given" : "Unknown interface " + zone;
    return what + " (interfaces: " + (list.empty() ? "none" : list) + ")";
}

int ResolveIpv6(const std::string& name, IPV6_ADDRESS_EX& address, std::string& officialName)
{
    std::shared_ptr<const ResolverHook> hook;
    std::shared_ptr<const Resolver6Hook> hook6;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_hook;
        hook6 = g_hook6;
    }
    // The IPv6 hook wins; with only the IPv4 hook set the answer is WSAHOST_NOT_FOUND and address
    // and officialName stay untouched.
    if (hook6)
        return (*hook6)(name, officialName, address);
    if (hook)
        return WSAHOST_NOT_FOUND;
    return systemResolve6(name, officialName, address);
}

void SetResolver6Hook(Resolver6Hook hook)
{
    std::lock_guard lock(g_hookMutex);
    // An empty function is stored as null, so lookups go back to the system resolver.
    g_hook6 = hook ? std::make_shared<const Resolver6Hook>(std::move(hook)) : nullptr;
}

void SetResolverHook(ResolverHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_hook = hook ? std::make_shared<const ResolverHook>(std::move(hook)) : nullptr;
}

int ResolverCallCount()
{
    return g_resolverCalls.load();
}

} // namespace platform
