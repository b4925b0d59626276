// TICMP: one ICMP echo request at a time to one IPv4 target, through the echo
// service bound from the module "icmp.dll".
#ifndef SONDRIX2_ENGINE_ICMP_H
#define SONDRIX2_ENGINE_ICMP_H

#include "platform/Classes.h"
#include "platform/IcmpApi.h"
#include "platform/Library.h"

#include <array>
#include <cstdint>
#include <string>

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

private:
    void release();
    bool m_winsockStarted = false;
};

#endif // SONDRIX2_ENGINE_ICMP_H
