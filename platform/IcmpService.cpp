#include "platform/IcmpService.h"

#include <cerrno>
#include <cstring>

namespace platform {

// Provisional: the socket implementation follows.
HANDLE IcmpCreateFile()
{
    SetLastError(EPROTONOSUPPORT);
    return INVALID_HANDLE_VALUE;
}

int IcmpCloseHandle(HANDLE)
{
    return 0;
}

uint32_t IcmpSendEcho(HANDLE, uint32_t, const void*, uint16_t, const IP_OPTION_INFORMATION*, void*, uint32_t, uint32_t)
{
    SetLastError(IP_GENERAL_FAILURE);
    return 0;
}

ModuleExports icmpServiceExports()
{
    return {
        { "IcmpCreateFile", reinterpret_cast<FARPROC>(&IcmpCreateFile) },
        { "IcmpCloseHandle", reinterpret_cast<FARPROC>(&IcmpCloseHandle) },
        { "IcmpSendEcho", reinterpret_cast<FARPROC>(&IcmpSendEcho) },
    };
}

void RegisterIcmpService()
{
    RegisterModule("icmp.dll", icmpServiceExports());
}

void SetIcmpSocketMode(IcmpSocketMode) { }
IcmpSocketMode GetIcmpSocketMode()
{
    return IcmpSocketMode::Auto;
}
IcmpSocketKind IcmpHandleSocketKind(HANDLE)
{
    return IcmpSocketKind::None;
}
std::string IcmpErrorText(uint32_t code)
{
    return std::strerror(static_cast<int>(code));
}

} // namespace platform
