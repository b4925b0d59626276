#include "engine/PingLookup.h"

#include "engine/Ping.h"
#include "platform/AsyncResolver.h"
#include "platform/Sockets.h"

#include <cstdio>
#include <mutex>

namespace {

// Process-wide: the record is written before each use, so it is only touched
// under the mutex, which also makes check-and-register one step for many threads.
std::mutex g_pingWindowClassMutex;
platform::WNDCLASSA g_pingWindowClass {
    0, // style
    PingWindowProc,
    0, // class extra bytes
    sizeof(intptr_t), // one slot: the owning component
    nullptr, // instance, written before each use
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    kPingWindowClassName,
};

} // namespace

platform::HWND CreatePingWindow(TPing* component)
{
    platform::HINSTANCE instance = nullptr;
    {
        std::lock_guard lock(g_pingWindowClassMutex);
        g_pingWindowClass.hInstance = platform::ModuleInstance();
        instance = g_pingWindowClass.hInstance;
        platform::WNDCLASSA existing {};
        if (!platform::GetClassInfoA(instance, kPingWindowClassName, &existing)
            && platform::RegisterClassA(&g_pingWindowClass) == 0)
            return nullptr;
    }
    platform::HWND window = platform::CreateWindowExA(platform::WS_EX_TOOLWINDOW, kPingWindowClassName, "",
        platform::WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (window && component)
        platform::SetWindowLongA(window, 0, reinterpret_cast<intptr_t>(component));
    return window;
}

intptr_t PingWindowProc(platform::HWND window, uint32_t Msg, uintptr_t WParam, intptr_t LParam)
{
    auto* component = reinterpret_cast<TPing*>(platform::GetWindowLongA(window, 0));
    // Creation's own messages arrive before the component is stored.
    if (!component)
        return platform::DefWindowProcA(window, Msg, WParam, LParam);
    TMessage message {Msg, static_cast<uint32_t>(WParam), static_cast<uint32_t>(LParam), 0};
    component->WndProc(message);
    return message.Result;
}

void TPing::createLookupWindow() const
{
    // Once: a window that cannot be made stays missing, as it would have at construction.
    m_windowTried = true;
    m_windowHandle = CreatePingWindow(const_cast<TPing*>(this));
}

HWND TPing::WindowHandle() const
{
    if (!m_windowTried)
        createLookupWindow();
    return m_windowHandle;
}

void TPing::releaseLookupWindow()
{
    // A failed cancel (or a throwing handler) cannot leave a destructor; it is
    // dropped unreported. Destroying the window below discards the lookup's
    // completion, and the resolver writes the buffer only on delivery, so the
    // component is never reached afterwards.
    try {
        CancelNameLookup();
    } catch (...) {
        m_lookupHandle = 0;
    }
    if (m_windowHandle) {
        platform::DestroyWindow(m_windowHandle);
        m_windowHandle = nullptr;
    }
}

void TPing::StartNameLookup(const std::string& HostName)
{
    if (m_lookupHandle != 0) {
        platform::WSACancelAsyncRequest(m_lookupHandle);
        m_lookupHandle = 0;
    }
    m_lookupResult.clear();

    const uint32_t address = platform::inet_addr(HostName.c_str());
    if (address != platform::INADDR_NONE_VALUE) {
        m_lookupResult = platform::inet_ntoa(address);
        if (OnDnsLookupDone)
            OnDnsLookupDone(this, 0);
        return;
    }

    m_lookupHandle = platform::WSAAsyncGetHostByName(WindowHandle(), WM_LOOKUP_DONE, HostName.c_str(),
        reinterpret_cast<char*>(m_lookupBuffer.data()), static_cast<int>(m_lookupBuffer.size()));
    if (m_lookupHandle == 0)
    {
        const int error = platform::WSAGetLastError();
        std::string message(std::snprintf(nullptr, 0, "%s: can't start DNS lookup, error #%d", HostName.c_str(), error),
            '\0');
        std::snprintf(message.data(), message.size() + 1, "%s: can't start DNS lookup, error #%d", HostName.c_str(),
            error);
        throw Exception(message);
    }
}

void TPing::CancelNameLookup()
{
    if (m_lookupHandle == 0)
        return;
    if (platform::WSACancelAsyncRequest(m_lookupHandle) != 0)
    {
        char message[128];
        std::snprintf(message, sizeof message, "WSACancelAsyncRequest failed, error #%d", platform::WSAGetLastError());
        throw Exception(message);
    }
    m_lookupHandle = 0;
    if (OnDnsLookupDone)
        OnDnsLookupDone(this, platform::WSAEINTR);
}

void TPing::WndProc(TMessage& Message)
{
    if (Message.Msg == WM_LOOKUP_DONE) {
        HandleLookupDone(Message);
        return;
    }
    Message.Result = static_cast<uint32_t>(
        platform::DefWindowProcA(m_windowHandle, Message.Msg, Message.WParam, static_cast<int32_t>(Message.LParam)));
}

void TPing::HandleLookupDone(TMessage& Message)
{
    // Completions of cancelled or replaced lookups, and any while idle, are dropped.
    if (m_lookupHandle == 0 || Message.WParam != m_lookupHandle)
        return;
    m_lookupHandle = 0;
    const auto error = static_cast<uint16_t>(Message.LParam >> 16);
    if (error == 0) {
        uint32_t address = 0;
        if (platform::AsyncHostEntryFirstAddress(m_lookupBuffer.data(), m_lookupBuffer.size(), address))
            m_lookupResult = platform::inet_ntoa(address);
    }
    if (OnDnsLookupDone)
        OnDnsLookupDone(this, error);
}
