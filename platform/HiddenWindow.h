// Hidden windows: message receivers in the manner of a window manager, built on
// Qt's event queues. A window belongs to the thread that creates it; messages
// posted to it (from any thread) are queued events that run its class's window
// procedure only when that thread runs a Qt event loop (or sends its posted
// events). A thread that never does, such as a ping worker, never receives any.
//
// Window handles are opaque numbers checked against a registry, never
// dereferenced: a message for a destroyed window is dropped, and a destroyed
// window's queued messages are discarded with it.
#ifndef SONDRIX2_PLATFORM_HIDDENWINDOW_H
#define SONDRIX2_PLATFORM_HIDDENWINDOW_H

#include <cstdint>
#include <functional>

namespace platform {

using HWND = void*; // nullptr = no window
using HINSTANCE = void*;
using WNDPROC = intptr_t (*)(HWND window, uint32_t Msg, uintptr_t WParam, intptr_t LParam);

constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080u;
constexpr uint32_t WM_CREATE = 0x0001; // sent to the procedure while the window is being created

struct WNDCLASSA
{
    uint32_t style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra; // bytes of per-window slots, in pointer-sized units
    HINSTANCE hInstance;
    void* hIcon;
    void* hCursor;
    void* hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
};

// The program's module instance.
HINSTANCE ModuleInstance();

// Classes are process-wide, keyed by instance and name, and never unregistered.
// Each call is atomic on its own; check-then-register needs the caller's lock.
bool GetClassInfoA(HINSTANCE instance, const char* className, WNDCLASSA* classInfo);
// A non-zero atom, or 0 when the record is incomplete or the class exists.
uint16_t RegisterClassA(const WNDCLASSA* classInfo);

// Creates a window of a registered class on the calling thread; sends it
// WM_CREATE before returning. nullptr when the class is unknown.
HWND CreateWindowExA(uint32_t exStyle, const char* className, const char* windowName, uint32_t style, int x, int y,
    int width, int height, HWND parent, void* menu, HINSTANCE instance, void* param);
// Must run on the window's own thread. False for an unknown window.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);
// index is a byte offset into the window's slots, a multiple of the pointer
// size. Set returns the previous value; both return 0 for a bad window or index.
intptr_t SetWindowLongA(HWND window, int index, intptr_t value);
intptr_t GetWindowLongA(HWND window, int index);
intptr_t DefWindowProcA(HWND window, uint32_t Msg, uintptr_t WParam, intptr_t LParam);

// Queues a message for the window's thread; false when there is no such window.
bool PostMessageA(HWND window, uint32_t Msg, uintptr_t WParam, intptr_t LParam);
// As PostMessageA, but on the window's thread, right before the message would
// be dispatched, deliverNow() is called; the message is dispatched only if it
// returns true. Lets a poster take a message back after it was queued.
bool PostMessageChecked(
    HWND window, uint32_t Msg, uintptr_t WParam, intptr_t LParam, std::function<bool()> deliverNow);
// Runs the window procedure at once on the calling thread; 0 for no window.
intptr_t SendMessageA(HWND window, uint32_t Msg, uintptr_t WParam, intptr_t LParam);

// Windows that exist right now, process-wide; for tests.
int WindowCount();

} // namespace platform

#endif // SONDRIX2_PLATFORM_HIDDENWINDOW_H
