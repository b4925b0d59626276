#include "platform/IcmpApi.h"
#include "platform/Sockets.h"

namespace platform {
namespace {
thread_local uint32_t t_lastError = 0;
}

uint32_t GetLastError()
{
    return t_lastError;
}

void SetLastError(uint32_t code)
{
    t_lastError = code;
}

// Sockets errors share the thread's one last-error slot, as on the original platform.
int WSAGetLastError()
{
    return static_cast<int>(t_lastError);
}

void WSASetLastError(int code)
{
    t_lastError = static_cast<uint32_t>(code);
}

} // namespace platform
