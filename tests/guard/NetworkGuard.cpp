// Linked into every test program: the real echo service may send only to the
// loopback network and, inside the test lab, to the lab's own network. Any
// other destination is a fault in a test, and ends the test program at once.
//
// IPv6: ::1 always; inside a lab's own network namespace (checked, not
// assumed: the namespace the lab names must be the one this program runs in)
// also the lab's /64, link-local hosts and link groups, since every interface
// there belongs to the lab.
#include "platform/IcmpService.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

uint32_t g_labNetwork = 0; // host byte order, 0 when not inside the lab
bool g_insideLabNamespace = false;
uint8_t g_labNetwork6[8] = {}; // the lab's /64
bool g_haveLabNetwork6 = false;

bool allowedDestination(uint32_t destinationAddress)
{
    const uint32_t host = ntohl(destinationAddress);
    if ((host >> 24) == 127)
        return true;
    if (g_labNetwork != 0 && (host & 0xFFFFFF00u) == g_labNetwork)
        return true;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &destinationAddress, text, sizeof text);
    std::fprintf(stderr, "network guard: a test tried to send an echo request to %s, outside loopback and the "
                         "test lab; stopping\n",
        text);
    std::abort();
}

bool allowedDestination6(const platform::IPV6_ADDRESS_EX& destination)
{
    static constexpr uint8_t kLoopback[16] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
    const uint8_t* a = destination.Address;
    if (std::memcmp(a, kLoopback, 16) == 0)
        return true;
    if (g_insideLabNamespace) {
        const bool linkLocal = a[0] == 0xfe && (a[1] & 0xc0) == 0x80;
        const bool linkGroup = a[0] == 0xff && (a[1] & 0x0f) == 0x02;
        if ((linkLocal || linkGroup) && destination.ScopeId != 0)
            return true;
        if (g_haveLabNetwork6 && std::memcmp(a, g_labNetwork6, 8) == 0)
            return true;
    }
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, a, text, sizeof text);
    std::fprintf(stderr, "network guard: a test tried to send an echo request to %s (interface %u), outside ::1 and "
                         "the test lab's namespace; stopping\n",
        text, destination.ScopeId);
    std::abort();
}

// The lab's scanner namespace (LAB_SCAN_NS) is the one this program runs in.
bool insideLabNamespace()
{
    const char* name = std::getenv("LAB_SCAN_NS");
    if (!name || !*name || std::strchr(name, '/'))
        return false;
    struct stat lab {};
    struct stat own {};
    const std::string path = std::string("/run/netns/") + name;
    return ::stat(path.c_str(), &lab) == 0 && ::stat("/proc/self/ns/net", &own) == 0 && lab.st_ino == own.st_ino
        && lab.st_dev == own.st_dev;
}

struct InstallGuard
{
    InstallGuard()
    {
        // LAB_NET is the lab's first three octets, e.g. "10.77.0".
        if (const char* net = std::getenv("LAB_NET"); net && std::strlen(net) < 16) {
            char dotted[32];
            std::snprintf(dotted, sizeof dotted, "%s.0", net);
            in_addr address {};
            if (::inet_pton(AF_INET, dotted, &address) == 1)
                g_labNetwork = ntohl(address.s_addr) & 0xFFFFFF00u;
        }
        platform::SetIcmpDestinationGuard(&allowedDestination);
        g_insideLabNamespace = insideLabNamespace();
        // LAB_NET6 is the lab's /64 prefix, e.g. "fd77::".
        if (const char* net6 = std::getenv("LAB_NET6"); net6 && std::strlen(net6) < 40) {
            in6_addr address {};
            if (::inet_pton(AF_INET6, net6, &address) == 1) {
                std::memcpy(g_labNetwork6, address.s6_addr, 8);
                g_haveLabNetwork6 = true;
            }
        }
        platform::SetIcmp6DestinationGuard(&allowedDestination6);
    }
};

const InstallGuard g_installGuard;

} // namespace
