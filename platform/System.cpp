/*
 * Finds this machine's host name, its own IPv4 addresses and its descriptor limit. The host name
 * is copied through gethostname into a caller's buffer with a size handshake. DefaultRouteAddress
 * reads /proc/net/route, picks the default route's interface with DefaultRouteInterface, then asks
 * interfaceAddress, which walks getifaddrs, for that interface's first non-loopback IPv4 address.
 * RaiseOpenFileLimit lifts the soft open-file limit to the hard one.
 */
#include "platform/System.h"

#include "platform/IcmpApi.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

constexpr uint32_t ERROR_BUFFER_OVERFLOW = 111;
constexpr unsigned RTF_UP_FLAG = 0x0001;

// First IPv4 address of the named interface, or of the first interface that
// is up and not a loopback when name is empty.
std::string interfaceAddress(const std::string& name)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string result;
    // getifaddrs lists each interface once per address, so entries without an IPv4 address are
    // skipped.
    for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET)
            continue;
        if (name.empty()) {
            if (!(ifa->ifa_flags & IFF_UP) || (ifa->ifa_flags & IFF_LOOPBACK))
                continue;
        } else if (name != ifa->ifa_name) {
            continue;
        }
        const in_addr address = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr;
        if ((ntohl(address.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &address, text, sizeof text)) {
            result = text;
            break;
        }
    }
    // Reached on every path after getifaddrs succeeded, including the break.
    freeifaddrs(list);
    return result;
}

} // namespace

bool GetComputerNameA(char* buffer, uint32_t* size)
{
    char name[HOST_NAME_MAX + 1] = {};
    // Reading one byte short of the zeroed buffer keeps a terminator even if the name is cut; a
    // failure leaves an empty name of length 0.
    if (gethostname(name, sizeof name - 1) != 0)
        name[0] = '\0';
    const auto length = static_cast<uint32_t>(std::strlen(name));
    // Example: for "box" (length 3) a *size of 3 fails and sets *size to 4; a *size of 4 copies
    // four bytes and sets *size to 3.
    if (!size || !buffer || *size < length + 1) {
        if (size)
            *size = length + 1;
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return false;
    }
    std::memcpy(buffer, name, length + 1);
    *size = length;
    return true;
}

std::string DefaultRouteInterface(const std::string& routeTable)
{
    std::istringstream lines(routeTable);
    std::string line;
    std::getline(lines, line); // column headings
    std::string best;
    unsigned long bestMetric = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refCount, use, metric, mask;
        // Columns in /proc/net/route order: interface, destination, gateway, flags, reference
        // count, use, metric, mask; shorter lines are skipped.
        if (!(fields >> iface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
            continue;
        const unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
        // Destination and mask are hex text; both zero marks a default route, and one without the
        // up bit is ignored.
        if (destination != "00000000" || mask != "00000000" || !(flagBits & RTF_UP_FLAG))
            continue;
        const unsigned long m = std::strtoul(metric.c_str(), nullptr, 10);
        // The lowest metric wins, and on a tie the first listed: eth0 at 100 before wlan0 at 600
        // gives eth0.
        if (best.empty() || m < bestMetric) {
            best = iface;
            bestMetric = m;
        }
    }
    return best;
}

std::string DefaultRouteAddress()
{
    std::ifstream file("/proc/net/route");
    if (!file)
        return {};
    std::ostringstream table;
    table << file.rdbuf();
    const std::string iface = DefaultRouteInterface(table.str());
    return iface.empty() ? std::string() : interfaceAddress(iface);
}

std::string FirstInterfaceAddress()
{
    return interfaceAddress(std::string());
}

bool RaiseOpenFileLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    // Already at the hard limit counts as success without calling setrlimit.
    if (limit.rlim_cur == limit.rlim_max)
        return true;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

} // namespace platform
