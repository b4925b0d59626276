/*
 * Sends one ICMP echo to one target through the echo service loaded from icmp.dll, over IPv4 or
 * IPv6. The constructor starts Winsock, loads the library and its entry points, and opens the IPv4
 * handle; release undoes each of these and is also the destructor's work. SetAddress marks the
 * target unresolved, and SendEcho then resolves it through ResolveTarget before building the
 * request. SendEcho either calls IcmpSendEcho or passes IPv6 targets to sendEcho6, which opens its
 * own handle on first use. LastErrorCode, LastRoundTripMicros, LastReply and Replies6 describe
 * only the latest echo.
 */
#include "engine/icmp.h"

#include "platform/Sockets.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

namespace {
// The IPv4 reply buffer is this header plus the n echoed bytes: a Size of 56 gives 56 +
// kReplyHeaderSize bytes.
constexpr size_t kReplyHeaderSize = sizeof(platform::ICMP_ECHO_REPLY);
}

TICMP::TICMP()
{
    // Field defaults are set by their initialisers. Each step below stops with
    // TICMPException; release() then undoes whatever the earlier steps made.
    platform::WSADATA data {};
    // m_winsockStarted is set only after a successful start, so release calls WSACleanup only for
    // a start that happened.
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
        // The three IPv4 entry points are required, but the two IPv6 ones below may be null and
        // are checked only by sendEcho6.
        if (!IcmpCreateFile || !IcmpCloseHandle || !IcmpSendEcho)
            throw TICMPException("Error loading dll functions");
        Icmp6CreateFile
            = reinterpret_cast<platform::Icmp6CreateFileFn>(platform::GetProcAddress(DllHandle, "Icmp6CreateFile"));
        Icmp6SendEcho2
            = reinterpret_cast<platform::Icmp6SendEcho2Fn>(platform::GetProcAddress(DllHandle, "Icmp6SendEcho2"));
        IcmpHandle = IcmpCreateFile();
        if (IcmpHandle == platform::INVALID_HANDLE_VALUE)
            throw TICMPException("Unable to get ping handle");
    } catch (...) {
        // Keep the service's reason for a refused handle for whoever reports the failure.
        const uint32_t reason = platform::GetLastError();
        // release calls system functions that can overwrite the last error, so the code saves it
        // first and restores it afterwards.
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
    // The handles are closed before FreeLibrary because IcmpCloseHandle lives in the library. Each
    // member is reset after it is released, so a second call does nothing.
    if (IcmpHandle != platform::INVALID_HANDLE_VALUE && IcmpCloseHandle)
        IcmpCloseHandle(IcmpHandle);
    IcmpHandle = platform::INVALID_HANDLE_VALUE;
    if (Icmp6Handle != platform::INVALID_HANDLE_VALUE && IcmpCloseHandle)
        IcmpCloseHandle(Icmp6Handle);
    Icmp6Handle = platform::INVALID_HANDLE_VALUE;
    if (DllHandle)
        platform::FreeLibrary(DllHandle);
    DllHandle = nullptr;
    if (m_winsockStarted)
        platform::WSACleanup();
    m_winsockStarted = false;
}

void TICMP::SetAddress(const std::string& Value)
{
    // A repeated identical address keeps the cached resolution; any change forces SendEcho to
    // resolve again.
    if (Value == Address)
        return;
    Address = Value;
    IsResolved = false;
}

void TICMP::ResolveTarget()
{
    // This reset keeps a former IPv6 target from steering the next echo onto the IPv6 path.
    IsIPv6 = false;
    // Numeric IPv4 text is tried first, then an IPv6 literal, then a name lookup, then an
    // IPv6-only name.
    TargetAddress = platform::inet_addr(Address.c_str());
    if (TargetAddress != platform::INADDR_NONE_VALUE) {
        ResolvedName = Address;
    } else {
        std::string zone;
        switch (platform::ParseIpv6(Address, TargetAddress6, &zone)) {
        case platform::Ipv6Text::Address:
            IsIPv6 = true;
            ResolvedName = Address;
            ResolvedIP = platform::FormatIpv6(TargetAddress6);
            IsResolved = true;
            return;
        case platform::Ipv6Text::UnknownZone:
            // TargetAddress is still the failed inet_addr value here, so SendEcho then stops at
            // its invalid-address check.
            LastErrorCode = platform::WSAHOST_NOT_FOUND;
            if (DisplayHandler)
                DisplayHandler(this, platform::UnknownInterfaceText(zone));
            return;
        case platform::Ipv6Text::NotIpv6:
            break;
        }
        const platform::HostEntry* entry = platform::gethostbyname(Address.c_str());
        // When resolution fails, IsResolved stays false, so every later SendEcho tries to resolve
        // again.
        if (!entry) {
            LastErrorCode = platform::GetLastError();
            // A name with IPv6 addresses only is pinged over IPv6; one with
            // IPv4 addresses never gets here.
            std::string officialName;
            if (platform::ResolveIpv6(Address, TargetAddress6, officialName) == 0) {
                IsIPv6 = true;
                ResolvedName = officialName;
                ResolvedIP = platform::FormatIpv6(TargetAddress6);
                IsResolved = true;
                return;
            }
            if (DisplayHandler)
                DisplayHandler(this, "Unable to resolve " + Address);
            return;
        }
        TargetAddress = *entry->h_addr_list[0];
        ResolvedName = entry->h_name;
    }
    // Both the numeric path and the name-lookup path end here to fill ResolvedIP.
    ResolvedIP = platform::inet_ntoa(TargetAddress);
    IsResolved = true;
}

int32_t TICMP::SendEcho()
{
    int32_t result = 0;
    // These results are cleared first, so a failed echo never leaves the previous echo's values
    // behind.
    LastErrorCode = 0;
    LastRoundTripMicros = 0;
    if (!IsResolved)
        ResolveTarget();
    if (!IsIPv6 && TargetAddress == platform::INADDR_NONE_VALUE) {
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
    // The request is filled with spaces and then overlaid with the payload. A Size of 56 gives the
    // 45 payload bytes and 11 spaces, and a Size of 10 gives the first 10 payload bytes.
    std::memset(request.get(), ' ', n);
    std::memcpy(request.get(), kIcmpPayload, std::min<size_t>(n, kIcmpPayloadLength));
    std::memset(reply.get(), 0, kReplyHeaderSize);

    if (EchoRequestHandler)
        EchoRequestHandler(this);

    if (IsIPv6) {
        result = sendEcho6(request.get(), n);
        if (EchoReplyHandler)
            EchoReplyHandler(this, result);
        return result;
    }

    platform::IP_OPTION_INFORMATION options {};
    // Only the low byte is used, so a TTL of 300 is sent as 44.
    options.Ttl = static_cast<uint8_t>(TTL & 0xff);
    options.Flags = static_cast<uint8_t>(Flags & 0xff);
    const auto sent = std::chrono::steady_clock::now();
    result = static_cast<int32_t>(IcmpSendEcho(IcmpHandle, TargetAddress, request.get(), static_cast<uint16_t>(n),
        &options, reply.get(), static_cast<uint32_t>(n + kReplyHeaderSize), static_cast<uint32_t>(Timeout)));
    const auto roundTrip = std::chrono::steady_clock::now() - sent;
    // The error is read right after the call and before any handler runs, so handler code cannot
    // change it.
    LastErrorCode = platform::GetLastError();
    LastRoundTripMicros
        = result > 0 ? std::chrono::duration_cast<std::chrono::microseconds>(roundTrip).count() : int64_t { 0 };
    // Only the first reply's header is kept in LastReply; the echoed data is not kept.
    std::memcpy(LastReply.data(), reply.get(), kReplyHeaderSize);

    if (EchoReplyHandler)
        EchoReplyHandler(this, result);
    return result;
}

// One IPv6 echo; LastReply stays as the latest IPv4 echo left it. The result
// is the number of replies: 0 or 1 for a host, the hosts that answered for a group.
int32_t TICMP::sendEcho6(const uint8_t* request, size_t n)
{
    Replies6.clear();
    RepliersCapped = false;
    // Without the optional IPv6 entry points, an IPv6 target fails as an unusable destination.
    if (!Icmp6CreateFile || !Icmp6SendEcho2) {
        LastErrorCode = platform::IP_BAD_DESTINATION;
        return 0;
    }
    // The handle is opened on the first IPv6 echo and then kept. After a failed open it stays
    // invalid, so the next echo tries again.
    if (Icmp6Handle == platform::INVALID_HANDLE_VALUE) {
        Icmp6Handle = Icmp6CreateFile();
        if (Icmp6Handle == platform::INVALID_HANDLE_VALUE) {
            Icmp6OpenError = platform::GetLastError();
            LastErrorCode = Icmp6OpenError;
            if (DisplayHandler)
                DisplayHandler(this, "Unable to get ping handle");
            return 0;
        }
        Icmp6OpenError = 0;
    }
    // A group gets room for kMaxGroupRepliers records and no echoed data. A single host gets one
    // record plus n bytes of echoed data.
    const size_t records = IsGroup() ? kMaxGroupRepliers : 1;
    const size_t replySize = records * sizeof(platform::ICMPV6_ECHO_REPLY) + (IsGroup() ? 0 : n);
    const auto reply = std::make_unique<uint8_t[]>(replySize);
    std::memset(reply.get(), 0, sizeof(platform::ICMPV6_ECHO_REPLY));
    platform::IP_OPTION_INFORMATION options {};
    options.Ttl = static_cast<uint8_t>(TTL & 0xff);
    options.Flags = static_cast<uint8_t>(Flags & 0xff);
    const auto sent = std::chrono::steady_clock::now();
    // The wall-clock send time is kept so that each group reply's time can be derived from its own
    // round trip.
    LastSentAt6 = std::chrono::system_clock::now();
    const uint32_t count = Icmp6SendEcho2(Icmp6Handle, &TargetAddress6, request, static_cast<uint16_t>(n), &options,
        reply.get(), static_cast<uint32_t>(replySize), static_cast<uint32_t>(Timeout));
    const auto roundTrip = std::chrono::steady_clock::now() - sent;
    LastErrorCode = platform::GetLastError();
    // A group's echo lasts its whole timeout: each host's own round trip is in its record.
    if (count > 0 && !IsGroup())
        LastRoundTripMicros = std::chrono::duration_cast<std::chrono::microseconds>(roundTrip).count();
    // Only the records that fit the buffer are copied, even when the count is larger.
    const size_t kept = std::min<size_t>(count, records);
    Replies6.resize(kept);
    std::memcpy(Replies6.data(), reply.get(), kept * sizeof(platform::ICMPV6_ECHO_REPLY));
    // A group echo that ran out of room reports IP_BUF_TOO_SMALL, so the code records that the
    // reply list was cut short.
    RepliersCapped = IsGroup() && LastErrorCode == platform::IP_BUF_TOO_SMALL;
    return static_cast<int32_t>(count);
}
