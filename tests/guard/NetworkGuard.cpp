// Linked into every test program: the real echo service may send only to the
// loopback network and, inside the test lab, to the lab's own network. Any
// other destination is a fault in a test, and ends the test program at once.
#include "platform/IcmpService.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

uint32_t g_labNetwork = 0; // host byte order, 0 when not inside the lab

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
    }
};

const InstallGuard g_installGuard;

} // namespace
