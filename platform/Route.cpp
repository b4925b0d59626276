/*
 * Tells whether the system has a route to a numeric IPv4 or IPv6 address by connecting a datagram
 * socket, which sends nothing. Returns 0 when a route exists, or an errno: EINVAL for a string
 * that is neither kind of address, ENODEV for an unknown zone, otherwise the error from socket or
 * connect.
 */
#include "platform/Route.h"

#include <arpa/inet.h>
#include <cerrno>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// Any port will do: a datagram socket's connect only looks the route up.
constexpr uint16_t kAnyPort = 9;

} // namespace

int RouteError(const std::string& address)
{
    sockaddr_storage storage {};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(kAnyPort);
        length = sizeof *v4;
    } else if (const size_t percent = address.find('%');
               ::inet_pton(AF_INET6, address.substr(0, percent).c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(kAnyPort);
        length = sizeof *v6;
        if (percent != std::string::npos) {
            // A zone names an interface; one that is gone has no route.
            v6->sin6_scope_id = ::if_nametoindex(address.substr(percent + 1).c_str());
            if (v6->sin6_scope_id == 0)
                return ENODEV;
        }
    } else {
        return EINVAL;
    }
    const int fd = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    int error = 0;
    // Connect is retried after EINTR; any other failure, such as ENETUNREACH, becomes the result.
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
        if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    ::close(fd);
    return error;
}

} // namespace platform
