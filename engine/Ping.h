// TPing: the component through which the program pings. It owns one echo
// engine and a hidden receiver for asynchronous name lookups.
#ifndef SONDRIX2_ENGINE_PING_H
#define SONDRIX2_ENGINE_PING_H

#include "engine/icmp.h"
#include "platform/Classes.h"

#include <array>
#include <cstdint>
#include <string>

using TPingDisplay = TEvent<TObject* /*Sender*/, TObject* /*Icmp*/, const std::string& /*Msg*/>;
using TPingRequest = TEvent<TObject* /*Sender*/, TObject* /*Icmp*/>;
using TPingReply = TEvent<TObject* /*Sender*/, TObject* /*Icmp*/, int32_t /*Error*/>;
using TDnsLookupDone = TEvent<TObject* /*Sender*/, uint16_t /*Error*/>;

using HWND = void*; // the hidden receiver; nullptr when none was made

// Message record handed from the receiver to the component.
struct TMessage
{
    uint32_t Msg;
    uint32_t WParam;
    uint32_t LParam;
    uint32_t Result;
};

inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint32_t WM_LOOKUP_DONE = WM_USER + 2; // 0x0402

class TPing : public TComponent
{
public:
    explicit TPing(TComponent* AOwner = nullptr); // raises TICMPException
    ~TPing() override;

    int32_t SendEcho();

    // Published properties; with no engine they read as empty text or 0 and
    // ignore writes.
    std::string Address() const;
    void SetAddress(const std::string& Value);
    int32_t Size() const;
    void SetSize(int32_t Value);
    int32_t Timeout() const;
    void SetTimeout(int32_t Value);
    int32_t TTL() const;
    void SetTTL(int32_t Value);
    int32_t Flags() const;
    void SetFlags(int32_t Value);

    TPingDisplay OnDisplay;
    TPingRequest OnEchoRequest;
    TPingReply OnEchoReply;
    TDnsLookupDone OnDnsLookupDone;

    // Asynchronous name lookup (PingLookup.cpp).
    virtual void StartNameLookup(const std::string& HostName);
    void CancelNameLookup();
    const std::string& LookupResult() const { return m_lookupResult; }
    void WndProc(TMessage& Message);
    void HandleLookupDone(TMessage& Message);

    // Routing of the engine's callbacks.
    void IcmpDisplay(TObject* Sender, const std::string& Msg);
    void IcmpEchoRequest(TObject* Sender);
    void IcmpEchoReply(TObject* Sender, int32_t Error);

    TICMP* Engine() const { return m_engine; }
    // The hidden window, made on the component's first need of it (this read
    // or a lookup) on the calling thread: a component that never looks a name
    // up, such as a worker's, then costs its thread no window. nullptr when
    // none could be made.
    HWND WindowHandle() const;
    uintptr_t LookupHandle() const { return m_lookupHandle; }

private:
    // Lookup facility steps run on first need and by the destructor (first).
    void createLookupWindow() const;
    void releaseLookupWindow();

    TICMP* m_engine = nullptr;
    mutable HWND m_windowHandle = nullptr;
    mutable bool m_windowTried = false;
    std::array<uint8_t, 1025> m_lookupBuffer {};
    uintptr_t m_lookupHandle = 0;
    std::string m_lookupResult;
};

#endif // SONDRIX2_ENGINE_PING_H
