// The sockets layer: start-up counting, dotted-address conversion and a
// blocking host-name lookup that is safe on many threads at once. Results of
// inet_ntoa and gethostbyname live in per-thread storage until the same
// thread's next call; callers copy them at once.
#ifndef SONDRIX2_PLATFORM_SOCKETS_H
#define SONDRIX2_PLATFORM_SOCKETS_H

#include "platform/IcmpApi.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

constexpr uint32_t INADDR_NONE_VALUE = 0xFFFFFFFFu;

// Sockets error codes.
constexpr int WSAEINTR = 10004; // interrupted call: a cancelled lookup
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAENOBUFS = 10055;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

struct WSADATA
{
    uint16_t wVersion;
    uint16_t wHighVersion;
};

// Host entry, as far as the program reads it.
struct HostEntry
{
    const char* h_name; // official name
    int h_length; // 4
    const uint32_t* const* h_addr_list; // null-terminated list of IPv4 addresses, network byte order
};

// 0 = started; every successful start is balanced by one WSACleanup.
int WSAStartup(uint16_t versionRequested, WSADATA* data);
int WSACleanup();
int StartupCount(); // start-ups not yet cleaned up, process-wide

uint32_t inet_addr(const char* text); // INADDR_NONE_VALUE for a text that is no dotted address
const char* inet_ntoa(uint32_t address); // per-thread buffer

// nullptr when the name does not resolve; the thread's last error then holds
// WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_RECOVERY or WSANO_DATA.
const HostEntry* gethostbyname(const char* name);

int WSAGetLastError(); // same per-thread storage as GetLastError()
void WSASetLastError(int code);

// Test seam: the next start-ups fail with this code (0 = normal behaviour).
void SetStartupFailure(int code);

// Test seam: while set, gethostbyname asks this instead of the system
// resolver. It returns 0 and fills the official name and the address (network
// byte order), or one of the error codes above. An empty function restores the
// system resolver.
using ResolverHook = std::function<int(const std::string& name, std::string& officialName, uint32_t& address)>;
void SetResolverHook(ResolverHook hook);
// gethostbyname calls so far, process-wide.
int ResolverCallCount();

// IPv6 texts. An address may carry a zone after "%": the name or index of the
// interface that link-local addresses and link groups (ff02::1%eth0) lie on.
enum class Ipv6Text { NotIpv6, Address, UnknownZone };
// UnknownZone when the text is an IPv6 address whose zone names no interface
// here; `zone` then holds that name.
Ipv6Text ParseIpv6(const std::string& text, IPV6_ADDRESS_EX& address, std::string* zone = nullptr);
// The address in its short form, with "%" and its interface's name when it
// has a zone: fe80::1%eth0.
std::string FormatIpv6(const IPV6_ADDRESS_EX& address);
// A multicast group (ff00::/8): an echo to it is answered by every member.
bool IsIpv6Group(const IPV6_ADDRESS_EX& address);
// The network interfaces here, by name, in the order of their index.
std::vector<std::string> InterfaceNames();
// The line for a zone with no interface: it names the zone and lists the
// interfaces that exist, e.g. "Unknown interface eth9 (interfaces: lo, eth0)";
// for an empty zone "No interface given (interfaces: lo, eth0)".
std::string UnknownInterfaceText(const std::string& zone);

// The first IPv6 address of a name: 0, or one of gethostbyname's error codes.
// Asks the system resolver, or the IPv6 hook while one is set; while only the
// IPv4 hook is set a name has no IPv6 address, so tests that script names
// never reach the system resolver.
int ResolveIpv6(const std::string& name, IPV6_ADDRESS_EX& address, std::string& officialName);
using Resolver6Hook
    = std::function<int(const std::string& name, std::string& officialName, IPV6_ADDRESS_EX& address)>;
void SetResolver6Hook(Resolver6Hook hook);

} // namespace platform

#endif // SONDRIX2_PLATFORM_SOCKETS_H
