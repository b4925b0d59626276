// TICMP: one ICMP echo request at a time to one target, through the echo
// service bound from the module "icmp.dll". IPv4 as always; beside it an IPv6
// address (with its zone), a name with IPv6 addresses only, or a link group
// such as ff02::1%eth0, whose echo collects every host that answers.
#ifndef SONDRIX2_ENGINE_ICMP_H
#define SONDRIX2_ENGINE_ICMP_H

#include "platform/Classes.h"
#include "platform/IcmpApi.h"
#include "platform/Library.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class TICMPException : public Exception
{
public:
    using Exception::Exception;
};

using TIcmpDisplayHandler = TEvent<TObject* /*Sender*/, const std::string& /*Msg*/>;
using TIcmpEchoRequestHandler = TEvent<TObject* /*Sender*/>;
using TIcmpEchoReplyHandler = TEvent<TObject* /*Sender*/, int32_t /*Error*/>;

// The fixed echo payload, without a terminating zero.
inline constexpr char kIcmpPayload[] = "Pinging from Quorel code written by Tavernick";
inline constexpr int kIcmpPayloadLength = 45;
// Hosts one echo to a link group can list; a flood beyond them costs no memory.
inline constexpr size_t kMaxGroupRepliers = 65536;

class TICMP : public TObject
{
public:
    TICMP(); // raises TICMPException
    ~TICMP() override;

    void SetAddress(const std::string& Value);
    int32_t SendEcho();
    void ResolveTarget();

    // Fields, in declaration order.
    platform::HMODULE DllHandle = nullptr;
    platform::IcmpCreateFileFn IcmpCreateFile = nullptr;
    platform::IcmpCloseHandleFn IcmpCloseHandle = nullptr;
    platform::IcmpSendEchoFn IcmpSendEcho = nullptr;
    platform::HANDLE IcmpHandle = platform::INVALID_HANDLE_VALUE;
    std::array<uint8_t, 28> LastReply {};
    std::string Address;
    std::string ResolvedName;
    std::string ResolvedIP;
    uint32_t TargetAddress = 0; // network byte order
    int32_t Size = 56;
    int32_t Timeout = 4000;
    int32_t TTL = 64;
    int32_t Flags = 0;
    TIcmpDisplayHandler DisplayHandler;
    TIcmpEchoRequestHandler EchoRequestHandler;
    TIcmpEchoReplyHandler EchoReplyHandler;
    uint32_t LastErrorCode = 0;
    bool IsResolved = false;
    // Beside them: the round trip of the latest echo that found a reply, in
    // microseconds, timed by the engine around the service call; 0 when the
    // latest echo found none.
    int64_t LastRoundTripMicros = 0;

    // IPv6. The entry points are optional: without them IPv6 targets fail as
    // unusable ones. The handle is opened on the first IPv6 echo.
    platform::Icmp6CreateFileFn Icmp6CreateFile = nullptr;
    platform::Icmp6SendEcho2Fn Icmp6SendEcho2 = nullptr;
    platform::HANDLE Icmp6Handle = platform::INVALID_HANDLE_VALUE;
    // The reason the IPv6 handle could not be opened (the service's last error), 0 if it could.
    uint32_t Icmp6OpenError = 0;
    bool IsIPv6 = false; // the resolved target is TargetAddress6, not TargetAddress
    platform::IPV6_ADDRESS_EX TargetAddress6 {};
    // The latest IPv6 echo's replies: one for a host, one per host that
    // answered for a group, in the order they first answered.
    std::vector<platform::ICMPV6_ECHO_REPLY> Replies6;
    // When the latest IPv6 echo was sent (a group's replies came its round trip later).
    std::chrono::system_clock::time_point LastSentAt6;
    // The latest group echo could list no more hosts than kMaxGroupRepliers.
    bool RepliersCapped = false;
    bool IsGroup() const { return IsIPv6 && TargetAddress6.Address[0] == 0xff; }

private:
    int32_t sendEcho6(const uint8_t* request, size_t n);
    void release();
    bool m_winsockStarted = false;
};

#endif // SONDRIX2_ENGINE_ICMP_H
