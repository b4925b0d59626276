#include "engine/icmp.h"

#include "platform/Sockets.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

namespace {
constexpr size_t kReplyHeaderSize = sizeof(platform::ICMP_ECHO_REPLY);
}

TICMP::TICMP()
{
    // Field defaults are set by their initialisers. Each step below stops with
    // TICMPException; release() then undoes whatever the earlier steps made.
    platform::WSADATA data {};
    if (platform::WSAStartup(0x0101, &data) != 0)
        throw TICMPException("Error initialising Winsock");
    m_winsockStarted = true;
    try {
        DllHandle = platform::LoadLibraryA("icmp.dll");
        if (!DllHandle)
            throw TICMPException("Unable to register icmp.dll");
        IcmpCreateFile
            = reinterpret_cast<platform::IcmpCreateFileFn>(platform::GetProcAddress(DllHandle, "IcmpCreateFile"));
        IcmpCloseHandle
            = reinterpret_cast<platform::IcmpCloseHandleFn>(platform::GetProcAddress(DllHandle, "IcmpCloseHandle"));
        IcmpSendEcho = reinterpret_cast<platform::IcmpSendEchoFn>(platform::GetProcAddress(DllHandle, "IcmpSendEcho"));
        if (!IcmpCreateFile || !IcmpCloseHandle || !IcmpSendEcho)
            throw TICMPException("Error loading dll functions");
        IcmpHandle = IcmpCreateFile();
        if (IcmpHandle == platform::INVALID_HANDLE_VALUE)
            throw TICMPException("Unable to get ping handle");
    } catch (...) {
        // Keep the service's reason for a refused handle for whoever reports the failure.
        const uint32_t reason = platform::GetLastError();
        release();
        platform::SetLastError(reason);
        throw;
    }
}

TICMP::~TICMP()
{
    release();
}

void TICMP::release()
{
    if (IcmpHandle != platform::INVALID_HANDLE_VALUE && IcmpCloseHandle)
        IcmpCloseHandle(IcmpHandle);
    IcmpHandle = platform::INVALID_HANDLE_VALUE;
    if (DllHandle)
        platform::FreeLibrary(DllHandle);
    DllHandle = nullptr;
    if (m_winsockStarted)
        platform::WSACleanup();
    m_winsockStarted = false;
}

void TICMP::SetAddress(const std::string& Value)
{
    if (Value == Address)
        return;
    Address = Value;
    IsResolved = false;
}

void TICMP::ResolveTarget()
{
    TargetAddress = platform::inet_addr(Address.c_str());
    if (TargetAddress != platform::INADDR_NONE_VALUE) {
        ResolvedName = Address;
    } else {
        const platform::HostEntry* entry = platform::gethostbyname(Address.c_str());
        if (!entry) {
            LastErrorCode = platform::GetLastError();
            if (DisplayHandler)
                DisplayHandler(this, "Unable to resolve " + Address);
            return;
        }
        TargetAddress = *entry->h_addr_list[0];
        ResolvedName = entry->h_name;
    }
    ResolvedIP = platform::inet_ntoa(TargetAddress);
    IsResolved = true;
}

int32_t TICMP::SendEcho()
{
    int32_t result = 0;
    LastErrorCode = 0;
    LastRoundTripMicros = 0;
    if (!IsResolved)
        ResolveTarget();
    if (TargetAddress == platform::INADDR_NONE_VALUE) {
        LastErrorCode = platform::IP_BAD_DESTINATION;
        if (DisplayHandler)
            DisplayHandler(this, "Invalid host address");
        return 0;
    }

    // The service takes the length as a 16-bit count: a negative Size sends an
    // empty echo and one above 65535 is cut to 65535 (which the service then
    // refuses as too big for IPv4).
    const auto n = static_cast<size_t>(std::clamp<int32_t>(Size, 0, 0xffff));
    // Both buffers are released on every way out, callbacks that raise included.
    const auto request = std::make_unique<uint8_t[]>(std::max<size_t>(n, 1));
    const auto reply = std::make_unique<uint8_t[]>(n + kReplyHeaderSize);
    std::memset(request.get(), ' ', n);
    std::memcpy(request.get(), kIcmpPayload, std::min<size_t>(n, kIcmpPayloadLength));
    std::memset(reply.get(), 0, kReplyHeaderSize);

    if (EchoRequestHandler)
        EchoRequestHandler(this);

    platform::IP_OPTION_INFORMATION options {};
    options.Ttl = static_cast<uint8_t>(TTL & 0xff);
    options.Flags = static_cast<uint8_t>(Flags & 0xff);
    const auto sent = std::chrono::steady_clock::now();
    result = static_cast<int32_t>(IcmpSendEcho(IcmpHandle, TargetAddress, request.get(), static_cast<uint16_t>(n),
        &options, reply.get(), static_cast<uint32_t>(n + kReplyHeaderSize), static_cast<uint32_t>(Timeout)));
    const auto roundTrip = std::chrono::steady_clock::now() - sent;
    LastErrorCode = platform::GetLastError();
    LastRoundTripMicros
        = result > 0 ? std::chrono::duration_cast<std::chrono::microseconds>(roundTrip).count() : int64_t { 0 };
    std::memcpy(LastReply.data(), reply.get(), kReplyHeaderSize);

    if (EchoReplyHandler)
        EchoReplyHandler(this, result);
    return result;
}
