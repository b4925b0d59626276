/*
 * Tests TThread's deliveries to a context object's thread, Synchronize, the terminate event,
 * WaitFor and the process-wide running-thread count. CountingThread holds in Execute until open is
 * called, so a test can set its context and events, or delete the context, while the thread is
 * running but has delivered nothing. EndRecorder is the OnTerminate target: it notes how many
 * deliveries had arrived when the event fired and then releases the thread.
 */
#include "platform/Thread.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Blocks in Execute until opened, then queues `count` numbered deliveries.
class CountingThread : public TThread
{
public:
    CountingThread(std::vector<int>& delivered, int count)
        : TThread(true)
        , m_delivered(delivered)
        , m_count(count)
    {
    }

    // The flag is set under the mutex before notifying, so Execute's predicate wait cannot miss an
    // open that comes before it starts waiting.
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_wake.notify_all();
    }
    // Atomic because the test thread polls it while the worker sets it.
    std::atomic<bool> inExecute { false };
    std::function<void()> synchronized;
    bool synchronizedRan = false; // set by the synchronized call, read by the thread after it
    // Copied from synchronizedRan right after Synchronize returns, so it is true only if the
    // synchronized call had finished by then.
    bool seenAfterSynchronize = false;

protected:
    void Execute() override
    {
        inExecute = true;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_open; });
        }
        for (int i = 0; i < m_count; ++i)
            Queue([this, i] { m_delivered.push_back(i); });
        if (synchronized) {
            Synchronize(synchronized);
            seenAfterSynchronize = synchronizedRan;
        }
        // WaitFor must hand back this value, as checked in waitForJoinsAndGivesTheReturnValue.
        ReturnValue = 7;
    }

private:
    std::vector<int>& m_delivered;
    const int m_count;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_open = false;
};

class EndRecorder : public TObject
{
public:
    std::vector<int>* delivered = nullptr;
    int ends = 0;
    size_t deliveredAtEnd = 0;
    std::function<void(TThread*)> beforeRelease;
    // The thread is released at the end of this handler, so beforeRelease is the last point where
    // a test can read the sender's fields.
    void ended(TObject* sender)
    {
        if (beforeRelease)
            beforeRelease(static_cast<TThread*>(sender));
        ++ends;
        deliveredAtEnd = delivered->size();
        static_cast<TThread*>(sender)->Release();
    }
};

} // namespace

class TestThread : public QObject
{
    Q_OBJECT

private slots:
    void deliveriesInOrderThenTerminate();
    void synchronizeRunsOnTheContextThread();
    void nothingDeliveredAfterTheContextIsGone();
    void waitForJoinsAndGivesTheReturnValue();
    void finishProcessReturnsWhenNoThreadRuns();
};

void TestThread::deliveriesInOrderThenTerminate()
{
    QObject context;
    std::vector<int> delivered;
    EndRecorder recorder;
    recorder.delivered = &delivered;
    auto* thread = new CountingThread(delivered, 500);
    thread->SetContext(&context);
    thread->OnTerminate = TEvent<TObject*>(&recorder, &EndRecorder::ended);
    thread->Resume();
    thread->open();
    QTRY_COMPARE(recorder.ends, 1);

    // All 500 queued deliveries must have run before the terminate event, and in the order they
    // were queued.
    QCOMPARE(recorder.deliveredAtEnd, size_t(500));
    for (int i = 0; i < 500; ++i)
        QCOMPARE(delivered[i], i);
}

void TestThread::synchronizeRunsOnTheContextThread()
{
    QObject context;
    std::vector<int> delivered;
    EndRecorder recorder;
    recorder.delivered = &delivered;
    auto* thread = new CountingThread(delivered, 3);
    bool onContextThread = false;
    thread->synchronized = [&] {
        // Records whether the call ran on the context's thread, not on the worker.
        onContextThread = QThread::currentThread() == context.thread();
        delivered.push_back(99);
        thread->synchronizedRan = true;
    };
    bool seen = false;
    recorder.beforeRelease = [&](TThread* t) { seen = static_cast<CountingThread*>(t)->seenAfterSynchronize; };
    thread->SetContext(&context);
    thread->OnTerminate = TEvent<TObject*>(&recorder, &EndRecorder::ended);
    thread->Resume();
    thread->open();
    QTRY_COMPARE(recorder.ends, 1);

    QVERIFY(onContextThread);
    QVERIFY2(seen, "Synchronize returned before its call ran");
    // 99 comes after 0, 1 and 2, so deliveries queued before Synchronize run before its call.
    QCOMPARE(delivered, (std::vector<int> { 0, 1, 2, 99 }));
}

// The context dies while the thread runs: its later deliveries and its
// terminate event are dropped, and a Synchronize does not hang.
void TestThread::nothingDeliveredAfterTheContextIsGone()
{
    auto* context = new QObject;
    std::vector<int> delivered;
    EndRecorder recorder;
    recorder.delivered = &delivered;
    auto* thread = new CountingThread(delivered, 50);
    thread->synchronized = [&] { delivered.push_back(99); };
    thread->SetContext(context);
    thread->OnTerminate = TEvent<TObject*>(&recorder, &EndRecorder::ended);
    thread->Resume();
    // Waiting until the worker is inside Execute makes sure the context is deleted while the
    // thread is running.
    QTRY_VERIFY(thread->inExecute.load());

    delete context;
    thread->open();
    QTRY_VERIFY(thread->Finished());
    // Pending events are processed after the finish so that any delivery or terminate event that
    // was still posted would run before the checks.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    QVERIFY(delivered.empty());
    QCOMPARE(recorder.ends, 0);
    // No terminate event fired, so the recorder never released the thread and the test must.
    thread->Release();
}

void TestThread::waitForJoinsAndGivesTheReturnValue()
{
    QObject context;
    std::vector<int> delivered;
    auto* thread = new CountingThread(delivered, 0);
    thread->SetContext(&context);
    thread->Resume();
    thread->open();
    // WaitFor joins the worker and returns the ReturnValue set in Execute; afterwards no thread
    // counts as running.
    QCOMPARE(thread->WaitFor(), 7);
    QVERIFY(thread->Finished());
    QCOMPARE(platform::RunningThreadCount(), 0);
    thread->Release();
}

void TestThread::finishProcessReturnsWhenNoThreadRuns()
{
    QCOMPARE(platform::RunningThreadCount(), 0);
    // With no thread running, FinishProcess returns the code it was given.
    QCOMPARE(platform::FinishProcess(3), 3);
}

QTEST_GUILESS_MAIN(TestThread)
#include "tst_thread.moc"
