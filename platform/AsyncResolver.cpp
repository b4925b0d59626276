/*
 * Runs each host-name lookup on a detached thread and reports it to a window by a posted message,
 * keeping every unfinished lookup in one mutex-guarded table keyed by handle.
 * WSAAsyncGetHostByName registers the lookup and starts resolve, which stores its result only if
 * the handle is still in the table and then posts the message with a ticket attached. deliver, run
 * just before dispatch, copies the result into the caller's buffer and removes the entry. A
 * cancel, or the ticket's destruction, removes the entry without writing, so whether the entry is
 * still in the table decides whether the buffer is ever written.
 */
#include "platform/AsyncResolver.h"

#include "platform/Sockets.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

namespace {

// One lookup: where to report and the caller's buffer, set at start, plus the result that resolve
// fills in under the mutex.
struct Lookup
{
    HWND window = nullptr;
    uint32_t msg = 0;
    char* buffer = nullptr;
    size_t length = 0;
    int error = 0;
    std::string officialName;
    std::vector<uint32_t> addresses;
};

struct ResolverState
{
    std::mutex mutex;
    std::map<uintptr_t, Lookup> pending; // started, not yet dispatched or cancelled
    // Incremented for each new handle; as a uint32_t it wraps round, which is why the start loop
    // skips 0 and any handle still pending.
    uint32_t lastHandle = 0;
    std::atomic<int> running {0};
    // Read on every call and never cleared, so every start or cancel fails with the code until it
    // is set back to 0.
    std::atomic<int> startFailure {0};
    std::atomic<int> cancelFailure {0};
};

// Never destroyed: resolver threads may still finish while the program exits.
ResolverState& state()
{
    static ResolverState* const s = new ResolverState;
    return *s;
}

// Travels with a queued completion; if the message is discarded with its
// window, the lookup is forgotten as well.
struct CompletionTicket
{
    explicit CompletionTicket(uintptr_t h)
        : handle(h)
    {
    }
    // Erasing finds nothing when deliver or a cancel already removed the entry; it matters when
    // the queued message is discarded undelivered.
    ~CompletionTicket()
    {
        ResolverState& s = state();
        std::lock_guard lock(s.mutex);
        s.pending.erase(handle);
    }
    CompletionTicket(const CompletionTicket&) = delete;
    CompletionTicket& operator=(const CompletionTicket&) = delete;
    uintptr_t handle;
};

// Bytes an entry needs: header, four per address, the name and its terminator; e.g. name "host"
// with 3 addresses needs 12 + 12 + 5 = 29.
size_t entrySize(const std::string& name, size_t addressCount)
{
    return kAsyncHostEntryHeaderSize + 4 * addressCount + name.size() + 1;
}

// Runs on the window's thread right before dispatch: the lookup is handed
// over only if it is still pending, and only then is the buffer written.
bool deliver(uintptr_t handle)
{
    ResolverState& s = state();
    std::lock_guard lock(s.mutex);
    const auto it = s.pending.find(handle);
    if (it == s.pending.end())
        return false;
    const Lookup& l = it->second;
    // A failed lookup leaves the buffer untouched; its error reaches the window only in LParam.
    if (l.error == 0)
        WriteAsyncHostEntry(l.buffer, l.length, l.officialName.c_str(), l.addresses.data(),
            static_cast<uint16_t>(l.addresses.size()));
    s.pending.erase(it);
    return true;
}

void resolve(uintptr_t handle, const std::string& name)
{
    ResolverState& s = state();
    int error = 0;
    std::string officialName;
    std::vector<uint32_t> addresses;
    // Runs without the mutex, so a slow lookup holds up neither starts nor cancels of others.
    if (const HostEntry* entry = gethostbyname(name.c_str())) {
        officialName = entry->h_name ? entry->h_name : name;
        for (const uint32_t* const* a = entry->h_addr_list; a && *a; ++a)
            addresses.push_back(**a);
        if (addresses.empty())
            error = WSANO_DATA;
    } else {
        error = WSAGetLastError();
        // The code must fit the 16 high bits of LParam, and 0 would read as success, so anything
        // outside 1..0xFFFF becomes WSANO_RECOVERY.
        if (error == 0 || error > 0xFFFF)
            error = WSANO_RECOVERY;
    }

    HWND window = nullptr;
    uint32_t msg = 0;
    {
        std::lock_guard lock(s.mutex);
        const auto it = s.pending.find(handle);
        if (it == s.pending.end()) { // cancelled meanwhile
            --s.running;
            return;
        }
        Lookup& l = it->second;
        if (error == 0) {
            // Keep as many addresses as the caller's buffer holds.
            size_t count = addresses.size();
            // Drops trailing addresses until the entry fits; e.g. name "a.example" (10 bytes with
            // terminator) in a 40-byte buffer keeps 4 addresses (38 bytes) of 5 (42).
            while (count > 0 && entrySize(officialName, count) > l.length)
                --count;
            addresses.resize(count);
            // When not even one address fits, the lookup fails with WSAENOBUFS rather than report
            // an empty list.
            if (count == 0)
                error = WSAENOBUFS;
        }
        l.error = error;
        l.officialName = std::move(officialName);
        l.addresses = std::move(addresses);
        window = l.window;
        msg = l.msg;
    }
    // Once the local reference is released, the posted callback holds the only reference, so
    // destroying it, delivered or not, runs the ticket's erase.
    auto ticket = std::make_shared<CompletionTicket>(handle);
    const auto lParam = static_cast<intptr_t>(static_cast<uint32_t>(error) << 16);
    // Without the window (destroyed meanwhile) the ticket forgets the lookup.
    PostMessageChecked(window, msg, handle, lParam, [ticket] { return deliver(ticket->handle); });
    ticket.reset();
    // Decremented last, after the post, so RunningAsyncLookupThreads counts this thread until it
    // has finished posting.
    --s.running;
}

} // namespace

// Fields go in by memcpy at fixed byte offsets because the buffer has no alignment; e.g. 2
// addresses and name "h" put the list at 12 and the name at 20, using 22 bytes.
bool WriteAsyncHostEntry(
    void* buffer, size_t length, const char* officialName, const uint32_t* addresses, uint16_t addressCount)
{
    const std::string name = officialName ? officialName : "";
    if (!buffer || entrySize(name, addressCount) > length)
        return false;
    auto* bytes = static_cast<uint8_t*>(buffer);
    const uint16_t addressLength = 4;
    const auto listOffset = static_cast<uint32_t>(kAsyncHostEntryHeaderSize);
    const auto nameOffset = static_cast<uint32_t>(listOffset + 4 * addressCount);
    std::memcpy(bytes + 0, &addressLength, 2);
    std::memcpy(bytes + 2, &addressCount, 2);
    std::memcpy(bytes + 4, &listOffset, 4);
    std::memcpy(bytes + 8, &nameOffset, 4);
    if (addressCount > 0)
        std::memcpy(bytes + listOffset, addresses, 4 * size_t(addressCount));
    std::memcpy(bytes + nameOffset, name.c_str(), name.size() + 1);
    return true;
}

bool AsyncHostEntryFirstAddress(const void* buffer, size_t length, uint32_t& address)
{
    if (!buffer || length < kAsyncHostEntryHeaderSize)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    uint16_t addressLength = 0;
    uint16_t count = 0;
    uint32_t listOffset = 0;
    std::memcpy(&addressLength, bytes + 0, 2);
    std::memcpy(&count, bytes + 2, 2);
    std::memcpy(&listOffset, bytes + 4, 4);
    // Comparing listOffset with length before subtracting keeps length - listOffset from wrapping
    // round.
    if (addressLength != 4 || count == 0 || listOffset > length || length - listOffset < 4)
        return false;
    std::memcpy(&address, bytes + listOffset, 4);
    return true;
}

uintptr_t WSAAsyncGetHostByName(HWND window, uint32_t msg, const char* name, char* buffer, int bufferLength)
{
    ResolverState& s = state();
    if (const int failure = s.startFailure.load()) {
        WSASetLastError(failure);
        return 0;
    }
    if (!window || !name || !buffer) {
        WSASetLastError(WSAEINVAL);
        return 0;
    }
    if (bufferLength < int(kAsyncHostEntryHeaderSize)) {
        WSASetLastError(WSAENOBUFS);
        return 0;
    }
    uintptr_t handle = 0;
    {
        std::lock_guard lock(s.mutex);
        // Handles travel in a 32-bit message parameter; never 0, never one in use.
        do {
            handle = ++s.lastHandle;
        } while (handle == 0 || s.pending.count(handle));
        Lookup& l = s.pending[handle];
        l.window = window;
        l.msg = msg;
        l.buffer = buffer;
        l.length = static_cast<size_t>(bufferLength);
        ++s.running;
    }
    // Thread creation reports failure by throwing std::system_error; the entry and the counter are
    // rolled back so no completion follows.
    try {
        std::thread(resolve, handle, std::string(name)).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(s.mutex);
        s.pending.erase(handle);
        --s.running;
        WSASetLastError(WSAENOBUFS);
        return 0;
    }
    WSASetLastError(0);
    return handle;
}

int WSACancelAsyncRequest(uintptr_t handle)
{
    ResolverState& s = state();
    if (const int failure = s.cancelFailure.load()) {
        WSASetLastError(failure);
        return SOCKET_ERROR;
    }
    std::lock_guard lock(s.mutex);
    // Removing the entry is the whole cancel: resolve then posts nothing, and a message already
    // queued fails in deliver without touching the buffer.
    if (s.pending.erase(handle) == 0) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    WSASetLastError(0);
    return 0;
}

int PendingAsyncLookups()
{
    ResolverState& s = state();
    std::lock_guard lock(s.mutex);
    return static_cast<int>(s.pending.size());
}

int RunningAsyncLookupThreads()
{
    return state().running.load();
}

void SetAsyncLookupStartFailure(int code)
{
    state().startFailure = code;
}

void SetAsyncLookupCancelFailure(int code)
{
    state().cancelFailure = code;
}

} // namespace platform
