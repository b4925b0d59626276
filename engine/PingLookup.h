// The hidden receiver of TPing's asynchronous name lookups: one per
// component, of a window class registered once per process.
#ifndef SONDRIX2_ENGINE_PINGLOOKUP_H
#define SONDRIX2_ENGINE_PINGLOOKUP_H

#include "platform/HiddenWindow.h"

#include <cstdint>

class TPing;

inline constexpr char kPingWindowClassName[] = "ZytPingWindowClass";

// The component's hidden window, or nullptr when none could be made; never raises.
platform::HWND CreatePingWindow(TPing* component);
// The class's window procedure: hands each message to the component stored in
// the window's slot 0.
intptr_t PingWindowProc(platform::HWND window, uint32_t Msg, uintptr_t WParam, intptr_t LParam);

#endif // SONDRIX2_ENGINE_PINGLOOKUP_H
