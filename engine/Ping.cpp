/*
 * Wraps one ICMP echo engine in a component and passes its properties straight through. With no
 * engine, reads give 0 or empty text and writes are ignored. The constructor binds the engine's
 * three callbacks to TPing's own handlers, which forward to OnDisplay, OnEchoRequest and
 * OnEchoReply. These events carry this component first and the engine's sender second. The
 * destructor releases the lookup window before deleting the engine.
 */
#include "engine/Ping.h"

TPing::TPing(TComponent* AOwner)
    : TComponent(AOwner)
{
    try {
        m_engine = new TICMP;
    } catch (...) {
        // Nothing of the lookup facility exists yet; the base detaches from the
        // owner as the exception leaves the constructor.
        releaseLookupWindow();
        throw;
    }
    m_engine->DisplayHandler = TIcmpDisplayHandler(this, &TPing::IcmpDisplay);
    m_engine->EchoRequestHandler = TIcmpEchoRequestHandler(this, &TPing::IcmpEchoRequest);
    m_engine->EchoReplyHandler = TIcmpEchoReplyHandler(this, &TPing::IcmpEchoReply);
    // The lookup window is made when it is first needed (WindowHandle).
}

TPing::~TPing()
{
    // Runs first, so a pending lookup's cancel, and the OnDnsLookupDone it raises, happen while
    // the engine still exists.
    releaseLookupWindow();
    delete m_engine;
    m_engine = nullptr;
}

int32_t TPing::SendEcho()
{
    // Returns 0 without sending when no engine exists.
    return m_engine ? m_engine->SendEcho() : 0;
}

std::string TPing::Address() const
{
    return m_engine ? m_engine->Address : std::string();
}

void TPing::SetAddress(const std::string& Value)
{
    if (m_engine)
        m_engine->SetAddress(Value);
}

int32_t TPing::Size() const
{
    return m_engine ? m_engine->Size : 0;
}

void TPing::SetSize(int32_t Value)
{
    if (m_engine)
        m_engine->Size = Value;
}

int32_t TPing::Timeout() const
{
    return m_engine ? m_engine->Timeout : 0;
}

void TPing::SetTimeout(int32_t Value)
{
    if (m_engine)
        m_engine->Timeout = Value;
}

int32_t TPing::TTL() const
{
    return m_engine ? m_engine->TTL : 0;
}

void TPing::SetTTL(int32_t Value)
{
    if (m_engine)
        m_engine->TTL = Value;
}

int32_t TPing::Flags() const
{
    return m_engine ? m_engine->Flags : 0;
}

void TPing::SetFlags(int32_t Value)
{
    if (m_engine)
        m_engine->Flags = Value;
}

void TPing::IcmpDisplay(TObject* Sender, const std::string& Msg)
{
    if (OnDisplay)
        OnDisplay(this, Sender, Msg);
}

void TPing::IcmpEchoRequest(TObject* Sender)
{
    if (OnEchoRequest)
        OnEchoRequest(this, Sender);
}

void TPing::IcmpEchoReply(TObject* Sender, int32_t Error)
{
    if (OnEchoReply)
        OnEchoReply(this, Sender, Error);
}
