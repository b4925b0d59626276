// The computer's name and its own IPv4 addresses, as the local network
// detection needs them, and the process's resource limits.
#ifndef SONDRIX2_PLATFORM_SYSTEM_H
#define SONDRIX2_PLATFORM_SYSTEM_H

#include <cstdint>
#include <string>

namespace platform {

// Host names on this system may be up to this long.
inline constexpr uint32_t MAX_COMPUTERNAME_LENGTH = 64;

// Copies the computer's (host) name with its terminating zero into buffer.
// *size: in, the buffer's size in bytes; out, the name's length without the
// zero. A buffer that is too small gets nothing: false, *size then holds the
// size needed (terminating zero included) and the last error is
// ERROR_BUFFER_OVERFLOW.
bool GetComputerNameA(char* buffer, uint32_t* size);

// Dotted address of the interface that carries the IPv4 default route (the
// one with the lowest metric), or "" when there is none or it has no address.
std::string DefaultRouteAddress();
// Name of the default route's interface in a routing table written as
// /proc/net/route writes it; "" when the table holds no default route.
std::string DefaultRouteInterface(const std::string& routeTable);
// Dotted address of the first interface that is up and not a loopback, or "".
std::string FirstInterfaceAddress();

// Raises the process's soft limit of open descriptors to its hard limit, so
// that a run with every worker's echo socket open stays clear of it. True when
// the soft limit is at the hard limit afterwards.
bool RaiseOpenFileLimit();

} // namespace platform

#endif // SONDRIX2_PLATFORM_SYSTEM_H
