#include "platform/Thread.h"

#include "platform/AsyncResolver.h"
#include "platform/HostLookup.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <unistd.h>
#include <utility>
#include <vector>

// Qt hands the wake-up event from the worker to the UI thread inside its own
// uninstrumented code; tell the thread sanitizer about that hand-over.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define SONDRIX_TSAN_ACQUIRE(p) __tsan_acquire(p)
#define SONDRIX_TSAN_RELEASE(p) __tsan_release(p)
#else
#define SONDRIX_TSAN_ACQUIRE(p) ((void)(p))
#define SONDRIX_TSAN_RELEASE(p) ((void)(p))
#endif

namespace platform {

// What a worker posts through. Calls wait in the channel's own queue; the
// event posted to the receiver only says "calls are waiting", so the calls
// themselves pass between threads under this mutex alone. One event stands
// for every call queued until the receiver finds the queue empty: a run's many
// small deliveries cost one event per visit of the UI thread to its messages,
// not one each. The receiver is a child of the context and clears itself here,
// under the lock, before it dies: a poster never reaches a destroyed object and
// nothing is delivered afterwards.
struct DeliveryChannel
{
    std::mutex mutex;
    QObject* receiver = nullptr;
    std::thread::id receiverThread; // where the receiver lives
    std::deque<std::function<void()>> calls;
    bool wakePosted = false; // an event is on its way to the receiver

    bool post(std::function<void()> fn);
};

namespace {

const QEvent::Type kDeliveryEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

std::atomic<int> g_running { 0 };
std::mutex g_abandonedMutex;
std::vector<TThread*>* g_abandoned = new std::vector<TThread*>;

class DeliveryGate : public QObject
{
public:
    explicit DeliveryGate(QObject* context)
        : QObject(context)
        , m_channel(std::make_shared<DeliveryChannel>())
    {
        m_channel->receiver = this;
        m_channel->receiverThread = std::this_thread::get_id();
    }
    ~DeliveryGate() override
    {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard<std::mutex> lock(m_channel->mutex);
            m_channel->receiver = nullptr;
            dropped.swap(m_channel->calls);
        }
        // Destroyed outside the lock: this releases waiting Synchronize calls.
    }
    std::shared_ptr<DeliveryChannel> channel() const { return m_channel; }

protected:
    bool event(QEvent* e) override
    {
        SONDRIX_TSAN_ACQUIRE(e);
        if (e->type() != kDeliveryEvent)
            return QObject::event(e);
        // Every call queued so far, and those queued meanwhile, in order. A
        // call may destroy this receiver; the rest are then dropped with it.
        const std::shared_ptr<DeliveryChannel> channel = m_channel;
        const QPointer<DeliveryGate> alive(this);
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard<std::mutex> lock(channel->mutex);
                if (channel->calls.empty()) {
                    channel->wakePosted = false;
                    return true;
                }
                call = std::move(channel->calls.front());
                channel->calls.pop_front();
            }
            call();
            if (!alive)
                return true;
        }
    }

private:
    std::shared_ptr<DeliveryChannel> m_channel;
};

std::shared_ptr<DeliveryChannel> channelFor(QObject* context)
{
    Q_ASSERT(context);
    Q_ASSERT(context->thread() == QThread::currentThread());
    for (QObject* child : context->children()) {
        if (auto* gate = dynamic_cast<DeliveryGate*>(child))
            return gate->channel();
    }
    return (new DeliveryGate(context))->channel();
}

// Signals a waiting Synchronize when the posted call is destroyed, whether it
// ran or was dropped with its receiver.
struct SyncState
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

struct SyncNotifier
{
    explicit SyncNotifier(std::shared_ptr<SyncState> s)
        : state(std::move(s))
    {
    }
    SyncNotifier(const SyncNotifier&) = delete;
    SyncNotifier& operator=(const SyncNotifier&) = delete;
    std::shared_ptr<SyncState> state;
    ~SyncNotifier()
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
        state->done.notify_all();
    }
};

} // namespace

bool DeliveryChannel::post(std::function<void()> fn)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!receiver)
        return false;
    calls.push_back(std::move(fn));
    if (wakePosted)
        return true;
    wakePosted = true;
    auto* wake = new QEvent(kDeliveryEvent);
    SONDRIX_TSAN_RELEASE(wake);
    QCoreApplication::postEvent(receiver, wake);
    return true;
}

int RunningThreadCount()
{
    return g_running.load();
}

int FinishProcess(int exitCode)
{
    // Resolver threads may still be inside a lookup (of a name or an
    // address); neither they nor the
    // workers may outlive the static objects a normal exit destroys.
    if (g_running.load() == 0 && RunningAsyncLookupThreads() == 0 && RunningReverseLookups() == 0)
        return exitCode;
    std::fflush(nullptr);
    _exit(exitCode);
}

} // namespace platform

TThread::TThread(bool CreateSuspended)
{
    Q_ASSERT_X(CreateSuspended, "TThread", "threads are created suspended");
    (void)CreateSuspended;
}

TThread::~TThread()
{
    if (m_joinable && !pthread_equal(m_thread, pthread_self()))
        join();
    else if (m_joinable)
        detach();
}

void TThread::join()
{
    pthread_join(m_thread, nullptr);
    m_joinable = false;
}

void TThread::detach()
{
    pthread_detach(m_thread);
    m_joinable = false;
}

void* TThread::threadEntry(void* self)
{
    static_cast<TThread*>(self)->threadMain();
    return nullptr;
}

void TThread::SetContext(QObject* context)
{
    m_channel = platform::channelFor(context);
}

bool TThread::Resume()
{
    if (m_started)
        return true;
    if (!m_channel && QCoreApplication::instance())
        SetContext(QCoreApplication::instance());
    m_started = true;
    platform::g_running.fetch_add(1);
    const int error = createThread();
    if (error != 0) {
        // Out of threads or memory: nothing runs, nothing will be delivered.
        platform::g_running.fetch_sub(1);
        m_started = false;
        m_finished.store(true, std::memory_order_release);
        return false;
    }
    m_joinable = true;
    return true;
}

int TThread::createThread()
{
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error != 0)
        return error;
    pthread_attr_setstacksize(&attributes, StackSize);
    error = pthread_create(&m_thread, &attributes, &TThread::threadEntry, this);
    pthread_attr_destroy(&attributes);
    return error;
}

int TThread::WaitFor()
{
    if (m_joinable)
        join();
    return ReturnValue;
}

void TThread::Release()
{
    if (m_joinable)
        join();
    delete this;
}

void TThread::Abandon()
{
    if (m_joinable)
        detach();
    if (Finished()) {
        delete this;
        return;
    }
    // Kept reachable: the thread still uses the object until it ends.
    std::lock_guard<std::mutex> lock(platform::g_abandonedMutex);
    platform::g_abandoned->push_back(this);
}

void TThread::Queue(std::function<void()> fn)
{
    if (m_channel)
        m_channel->post(std::move(fn));
}

void TThread::Synchronize(std::function<void()> fn)
{
    if (!m_channel)
        return;
    // Compared by id, so that a worker thread never becomes known to Qt.
    bool onReceiverThread = false;
    {
        std::lock_guard<std::mutex> lock(m_channel->mutex);
        onReceiverThread = m_channel->receiver && m_channel->receiverThread == std::this_thread::get_id();
    }
    if (onReceiverThread) {
        fn();
        return;
    }
    auto state = std::make_shared<platform::SyncState>();
    {
        auto notifier = std::make_shared<platform::SyncNotifier>(state);
        m_channel->post([fn = std::move(fn), notifier]() { fn(); });
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    state->done.wait(lock, [&] { return state->finished; });
}

void TThread::threadMain()
{
    try {
        Execute();
    } catch (...) {
        // An escaping failure ends this thread only; the end-of-run event still runs.
    }
    // Copied first: after the post the UI thread may release this object.
    std::shared_ptr<platform::DeliveryChannel> channel = m_channel;
    if (channel) {
        channel->post([this]() {
            // A copy: the handler may release this object, and with it OnTerminate.
            const TEvent<TObject*> handler = OnTerminate;
            if (handler)
                handler(this);
        });
    }
    m_finished.store(true, std::memory_order_release);
    platform::g_running.fetch_sub(1);
}
