// EchoCancel: lets one thread end the echo waits of others at once. A thread
// that watches a cancel (EchoCancelScope) has every IcmpSendEcho it calls end
// as soon as the cancel is raised: an echo not yet sent is not sent, and one
// waiting for its reply stops waiting; either gives no reply (IP_REQ_TIMED_OUT).
//
//   auto cancel = std::make_shared<platform::EchoCancel>();   // one per run
//   // worker thread:
//   platform::EchoCancelScope watching(cancel.get());
//   IcmpSendEcho(...);                                      // ends early on Cancel
//   // UI thread, the stop command:
//   cancel->Cancel();
//
// The wake-up descriptor is made on first use, so a cancel that nobody waits
// on costs no descriptor.
#ifndef SONDRIX2_PLATFORM_ECHOCANCEL_H
#define SONDRIX2_PLATFORM_ECHOCANCEL_H

#include <atomic>
#include <mutex>

namespace platform {

class EchoCancel
{
public:
    EchoCancel() = default;
    ~EchoCancel();
    EchoCancel(const EchoCancel&) = delete;
    EchoCancel& operator=(const EchoCancel&) = delete;

    // Any thread, any number of times.
    void Cancel();
    bool Cancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    // A descriptor that polls readable once Cancel was called, or -1 when the
    // system gave none (the waiter then checks Cancelled() now and then).
    int WaitDescriptor();

private:
    std::atomic<bool> m_cancelled { false };
    std::mutex m_mutex;
    int m_fd = -1;
    bool m_fdTried = false;
};

// The cancel the calling thread watches (nullptr: none).
EchoCancel* ThreadEchoCancel();

// Makes the calling thread watch a cancel for the scope's life.
class EchoCancelScope
{
public:
    explicit EchoCancelScope(EchoCancel* cancel);
    ~EchoCancelScope();
    EchoCancelScope(const EchoCancelScope&) = delete;
    EchoCancelScope& operator=(const EchoCancelScope&) = delete;

private:
    EchoCancel* m_previous;
};

} // namespace platform

#endif // SONDRIX2_PLATFORM_ECHOCANCEL_H
