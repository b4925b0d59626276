// Asynchronous host-name lookup that reports by window message. Each lookup
// runs gethostbyname (Sockets.h, so its resolver hook serves as the test fake)
// on a detached thread of its own; a lookup still in flight never delays the
// end of the program.
//
// Completion: one message `msg` posted to the window with WParam = the lookup's
// handle and the sockets error code in the high 16 bits of LParam (0 = success).
// On success the caller's buffer holds a host entry (layout below). The buffer
// is written on the window's own thread immediately before the message is
// dispatched, never from the resolver's thread, so a cancelled lookup, or one
// whose window is gone, never touches it.
#ifndef SONDRIX2_PLATFORM_ASYNCRESOLVER_H
#define SONDRIX2_PLATFORM_ASYNCRESOLVER_H

#include "platform/HiddenWindow.h"

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr int MAXGETHOSTSTRUCT = 1025;
constexpr int SOCKET_ERROR = -1;
constexpr int WSAEALREADY = 10037;

// Host entry in the lookup buffer. Position-independent and byte-packed (read
// it with AsyncHostEntryFirstAddress or memcpy; the buffer has no alignment):
//   bytes 0-1   uint16  address length, 4
//   bytes 2-3   uint16  number of addresses n
//   bytes 4-7   uint32  offset of the address list from the buffer start
//   bytes 8-11  uint32  offset of the official name (zero-terminated)
//   address list: n IPv4 addresses of 4 bytes each, network byte order
constexpr size_t kAsyncHostEntryHeaderSize = 12;

// Writes a host entry; false (nothing written) when it does not fit.
bool WriteAsyncHostEntry(void* buffer, size_t length, const char* officialName, const uint32_t* addresses,
    uint16_t addressCount);
// The first address of the entry in the buffer; false when there is none.
bool AsyncHostEntryFirstAddress(const void* buffer, size_t length, uint32_t& address);

// A non-zero handle, or 0 with the calling thread's WSAGetLastError set
// (WSAEINVAL for a missing window, name or buffer, WSAENOBUFS when a buffer
// smaller than the entry header is given or no thread can be started).
uintptr_t WSAAsyncGetHostByName(HWND window, uint32_t msg, const char* name, char* buffer, int bufferLength);
// 0 when cancelled: no completion message is dispatched for it afterwards and
// its buffer is not touched. SOCKET_ERROR with WSAEINVAL for a handle that is
// not pending (never given out, already dispatched or already cancelled).
int WSACancelAsyncRequest(uintptr_t handle);

// Lookups started and not yet dispatched, cancelled or dropped.
int PendingAsyncLookups();
// Resolver threads still running.
int RunningAsyncLookupThreads();

// Test seams, 0 = normal behaviour: the next starts fail with this code;
// the next cancels fail with this code and leave the lookup pending.
void SetAsyncLookupStartFailure(int code);
void SetAsyncLookupCancelFailure(int code);

} // namespace platform

#endif // SONDRIX2_PLATFORM_ASYNCRESOLVER_H
