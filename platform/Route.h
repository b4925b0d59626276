// Whether the system can send to an address at all: a route lookup, made by
// connecting a datagram socket. Nothing is sent.
#ifndef SONDRIX2_PLATFORM_ROUTE_H
#define SONDRIX2_PLATFORM_ROUTE_H

#include <string>

namespace platform {

// 0 when there is a route to address (a dotted IPv4 or an IPv6 text, with
// "%interface" where it needs a zone), else the system's reason (errno:
// ENETUNREACH when the interface is gone, ENODEV for a zone that names no
// interface, EINVAL for a text that is no address).
int RouteError(const std::string& address);

} // namespace platform

#endif // SONDRIX2_PLATFORM_ROUTE_H
