// TThread: a thread object in the manner of a component library.
//
//   auto* t = new TMyThread(true);      // always created suspended
//   t->SetContext(uiObject);            // a QObject living on the UI thread
//   t->OnTerminate = TEvent<TObject*>(handler, &THandler::ThreadDone);
//   t->Resume();                        // Execute() runs on a thread of its own
//   ...
//   void THandler::ThreadDone(TObject* sender)   // UI thread
//   { static_cast<TThread*>(sender)->Release(); } // frees it once its thread has ended
//
// Deliveries to the UI thread (Queue, Synchronize, OnTerminate) go through the
// context object: they run on its thread in the order the worker issued them,
// OnTerminate always last, and never after the context has been destroyed.
// A worker may therefore keep running after the window and its controller are
// gone; such a thread object is deliberately never freed, and the program ends
// through platform::FinishProcess without waiting for it.
#ifndef SONDRIX2_PLATFORM_THREAD_H
#define SONDRIX2_PLATFORM_THREAD_H

#include "platform/Classes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <pthread.h>
#include <thread>

class QObject;

inline constexpr size_t TThreadStackSize = 256 * 1024;

namespace platform {

struct DeliveryChannel;

// Threads of TThread objects whose thread function has not returned yet.
int RunningThreadCount();

// To be called by the main routine after the main window is destroyed. With
// no thread running it returns exitCode. Otherwise it flushes stdio and ends
// the process at once with exitCode: static destructors would otherwise run
// under live workers (and the workers are not awaited).
int FinishProcess(int exitCode);

} // namespace platform

class TThread : public TObject
{
public:
    // Only suspended creation is supported: a thread started from the base
    // constructor could run Execute before the derived object exists.
    explicit TThread(bool CreateSuspended);
    // Waits for a running thread (never called for one by this program).
    ~TThread() override;

    // Where deliveries run: the context's thread, usually the UI thread. Set
    // it on that thread before Resume. Without one, the application object is
    // the context.
    void SetContext(QObject* context);

    // Starts a suspended thread; later calls do nothing. False when the system
    // refuses a new thread (the object then stays suspended and can be released).
    bool Resume();
    void Terminate() { m_terminated.store(true, std::memory_order_relaxed); }
    bool Terminated() const { return m_terminated.load(std::memory_order_relaxed); }
    // Joins the thread; returns ReturnValue. Not from the thread itself, and
    // not from the context thread while the thread waits in Synchronize.
    int WaitFor();
    // The thread function has returned (Execute ended and OnTerminate was queued).
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }
    bool Started() const { return m_started; }

    // Context thread only: frees the object. A thread that already queued
    // its OnTerminate is past its last use of the object; the release waits
    // for the few instructions left before its thread ends.
    void Release();
    // Context thread only, at shutdown: gives up a thread that is still
    // running. The object is left allocated for the thread to finish with.
    void Abandon();

    // Raised on the context thread after Execute has returned and after
    // every earlier delivery of this thread; Sender is the thread object.
    TEvent<TObject*> OnTerminate;

    int ReturnValue = 0;

protected:
    virtual void Execute() = 0;

    // Runs fn on the context thread after the earlier deliveries; returns at once.
    void Queue(std::function<void()> fn);
    // Runs fn on the context thread and waits until it ran (or was dropped
    // because the context went away). Called on the context thread, runs fn now.
    void Synchronize(std::function<void()> fn);

    // Stack of each thread: a worker's work is shallow, and a sweep runs
    // hundreds of workers at once.
    static constexpr size_t StackSize = TThreadStackSize;

private:
    static void* threadEntry(void* self);
    // pthread_create with a stack of StackSize bytes.
    int createThread();
    void threadMain();
    void join();
    void detach();

    std::shared_ptr<platform::DeliveryChannel> m_channel;
    pthread_t m_thread {};
    bool m_joinable = false;
    bool m_started = false;
    std::atomic<bool> m_terminated { false };
    std::atomic<bool> m_finished { false };
};

#endif // SONDRIX2_PLATFORM_THREAD_H
