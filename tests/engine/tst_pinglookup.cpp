/*
 * Tests TPing's asynchronous name lookup. A dotted address is reported at once; any other name
 * starts a resolver thread, whose completion is posted as WM_LOOKUP_DONE to the component's hidden
 * window and raised through OnDnsLookupDone on the thread that created the component. A fake
 * resolver hook answers from a fixed table and holds "slow.lan" behind a Gate, so a test can keep
 * a lookup pending while it cancels, replaces or destroys it. cleanup opens the gate and waits for
 * every resolver thread to finish and its posted message to run, so a stray completion shows up
 * inside the test that caused it. It then checks that nothing is left pending.
 */
#include "engine/Ping.h"
#include "platform/AsyncResolver.h"
#include "platform/HiddenWindow.h"
#include "platform/Sockets.h"
#include "tests/support/FakeIcmpService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <condition_variable>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Holds resolver threads of the fake until released.
struct Gate
{
    // Blocks a resolver thread until release sets open. The predicate form copes with spurious
    // wakeups and with a release that came before the wait.
    void wait()
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return open; });
    }
    // Sets open under the mutex before notifying, so a waiter between its check and its sleep
    // cannot miss it. Once opened, a Gate stays open, which is why init makes a new one for each
    // test.
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
};

// Names the fake resolver knows; "slow.lan" waits for the gate.
const std::map<std::string, std::pair<int, const char*>> kFakeNames = {
    {"printer", {0, "192.168.0.7"}},
    {"slow.lan", {0, "192.168.0.9"}},
    {"gone", {platform::WSAHOST_NOT_FOUND, nullptr}},
    {"busy", {platform::WSATRY_AGAIN, nullptr}},
    {"noaddr", {platform::WSANO_DATA, nullptr}},
    {"broken", {platform::WSANO_RECOVERY, nullptr}},
};

void installFakeResolver(const std::shared_ptr<Gate>& gate)
{
    // The lambda holds its own copy of the shared_ptr, so a resolver thread still inside the hook
    // keeps its gate alive after init replaces m_gate. A resolved name's official name is the name
    // as asked. Table entries with a nonzero code return it without touching official or address.
    platform::SetResolverHook([gate](const std::string& name, std::string& official, uint32_t& address) {
        if (name == "slow.lan")
            gate->wait();
        const auto it = kFakeNames.find(name);
        if (it == kFakeNames.end())
            return platform::WSAHOST_NOT_FOUND;
        if (it->second.first != 0)
            return it->second.first;
        official = name;
        address = platform::inet_addr(it->second.second);
        return 0;
    });
}

// Snapshot taken inside the handler: the error, the component's LookupResult at that moment,
// whether its engine and window still existed (the destruction tests read these), and the thread
// the handler ran on.
struct LookupEvent
{
    uint16_t error;
    std::string result;
    bool engineWhole;
    bool windowAlive;
    QThread* thread;
};

class Listener : public TObject
{
public:
    void attach(TPing& ping)
    {
        m_ping = &ping;
        ping.OnDnsLookupDone = TDnsLookupDone(this, &Listener::done);
    }
    void done(TObject* sender, uint16_t error)
    {
        // The snapshot is taken before the optional delete, because after the delete m_ping no
        // longer points to a live component.
        wrongSender |= sender != m_ping;
        events.push_back({error, m_ping->LookupResult(), m_ping->Engine() != nullptr,
            platform::IsWindow(m_ping->WindowHandle()), QThread::currentThread()});
        if (deleteOnEvent)
            delete m_ping;
    }
    std::vector<LookupEvent> events;
    bool wrongSender = false;
    bool deleteOnEvent = false;

private:
    TPing* m_ping = nullptr;
};

// Waits until every resolver thread has posted (or dropped) its completion,
// then runs what was queued, so that a completion that should not come would.
bool settleResolvers()
{
    // The 10-second bound turns a stuck resolver thread into a failed QVERIFY in the caller
    // instead of a hang.
    if (!QTest::qWaitFor([] { return platform::RunningAsyncLookupThreads() == 0; }, 10000))
        return false;
    // Delivers the completions the threads posted, then runs whatever else is pending.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return true;
}

// Waits for the resolver threads without running this thread's event loop.
bool resolversDoneWithoutDispatch()
{
    // A busy yield rather than qWaitFor, because qWaitFor processes events and would deliver the
    // very completion this helper must leave queued.
    QDeadlineTimer deadline(10000);
    while (platform::RunningAsyncLookupThreads() != 0) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

class TestPingLookup : public QObject
{
    Q_OBJECT

private slots:
    // One fake serves the whole case, so tests compare handle counts against values they take
    // themselves instead of against zero.
    void initTestCase() { m_fake = std::make_unique<FakeIcmpService>(); }
    void cleanupTestCase() { m_fake.reset(); }
    void init()
    {
        m_gate = std::make_shared<Gate>();
        installFakeResolver(m_gate);
    }
    void cleanup()
    {
        // The gate is opened first so that any pending slow.lan thread can finish; otherwise
        // settleResolvers would time out.
        m_gate->release();
        QVERIFY(settleResolvers());
        platform::SetResolverHook({});
        platform::SetAsyncLookupStartFailure(0);
        platform::SetAsyncLookupCancelFailure(0);
        // Every test must end with no async lookup left pending, whichever way its lookup ended.
        QCOMPARE(platform::PendingAsyncLookups(), 0);
    }

    void dottedAddressReportedAtOnce()
    {
        Listener listener; // outlives the component, which reports to it while destroyed
        TPing ping;
        listener.attach(ping);
        const int resolverCalls = platform::ResolverCallCount();

        // A dotted address is reported inside the call: no handle, no pending lookup and no
        // resolver call.
        ping.StartNameLookup("10.0.0.1");

        QCOMPARE(listener.events.size(), 1u);
        QCOMPARE(listener.events[0].error, 0);
        QCOMPARE(listener.events[0].result, std::string("10.0.0.1"));
        QCOMPARE(ping.LookupResult(), std::string("10.0.0.1"));
        QCOMPARE(ping.LookupHandle(), 0u);
        QCOMPARE(platform::PendingAsyncLookups(), 0);
        QCOMPARE(platform::ResolverCallCount(), resolverCalls);
        QVERIFY(!listener.wrongSender);
    }

    void localhostResolvedAsynchronously()
    {
        QFile hosts("/etc/hosts");
        if (!hosts.open(QIODevice::ReadOnly)
            || !QString::fromLatin1(hosts.readAll()).contains(QRegularExpression("^127\\.0\\.0\\.1\\s.*\\blocalhost\\b",
                QRegularExpression::MultilineOption)))
            QSKIP("/etc/hosts maps no localhost to 127.0.0.1");
        platform::SetResolverHook({});
        Listener listener;
        TPing ping;
        listener.attach(ping);

        ping.StartNameLookup("localhost");
        QVERIFY(ping.LookupHandle() != 0);
        QVERIFY(listener.events.empty()); // reported later, by message

        // QTRY_COMPARE spins the event loop, which is what delivers the posted completion.
        QTRY_COMPARE(listener.events.size(), 1u);
        QCOMPARE(listener.events[0].error, 0);
        QCOMPARE(ping.LookupResult(), std::string("127.0.0.1"));
        QCOMPARE(listener.events[0].thread, QThread::currentThread());
        QCOMPARE(ping.LookupHandle(), 0u);
    }

    void resolverOutcomeReported_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("result");
        // Each failing name in the fake table yields its resolver code, and LookupResult is
        // expected to be empty after a failure.
        QTest::newRow("resolved") << "printer" << 0 << "192.168.0.7";
        QTest::newRow("host not found") << "gone" << 11001 << "";
        QTest::newRow("try again") << "busy" << 11002 << "";
        QTest::newRow("no recovery") << "broken" << 11003 << "";
        QTest::newRow("no data") << "noaddr" << 11004 << "";
    }
    void resolverOutcomeReported()
    {
        QFETCH(QString, name);
        QFETCH(int, error);
        QFETCH(QString, result);
        Listener listener;
        TPing ping;
        listener.attach(ping);
        ping.StartNameLookup("10.0.0.1"); // leaves a result that a failure must clear
        listener.events.clear();

        ping.StartNameLookup(name.toStdString());
        // Even a failure the fake gives at once is reported later through the message, never
        // inside StartNameLookup.
        QVERIFY(listener.events.empty());

        QTRY_COMPARE(listener.events.size(), 1u);
        QCOMPARE(int(listener.events[0].error), error);
        QCOMPARE(QString::fromStdString(ping.LookupResult()), result);
        QCOMPARE(ping.LookupHandle(), 0u);
        // After every thread has settled, no second event has come for the same lookup.
        QVERIFY(settleResolvers());
        QCOMPARE(listener.events.size(), 1u);
    }

    // A completion ends the lookup only when its wParam equals the pending handle. A handle one
    // above or one below is ignored, and the lookup stays pending.
    void completionMatchedByHandle_data()
    {
        QTest::addColumn<int>("handleOffset"); // added to the pending handle
        QTest::addColumn<bool>("ends");
        QTest::newRow("pending handle") << 0 << true;
        QTest::newRow("another handle") << 1 << false;
        QTest::newRow("an earlier handle") << -1 << false;
    }
    void completionMatchedByHandle()
    {
        QFETCH(int, handleOffset);
        QFETCH(bool, ends);
        Listener listener;
        TPing ping;
        listener.attach(ping);
        ping.StartNameLookup("slow.lan");
        const uintptr_t pending = ping.LookupHandle();
        QVERIFY(pending != 0);

        // The error goes in the high 16 bits of lParam. The message is handed straight to WndProc,
        // so the event loop plays no part in the result.
        TMessage message {WM_LOOKUP_DONE, uint32_t(pending + handleOffset), uint32_t(platform::WSATRY_AGAIN) << 16, 0};
        ping.WndProc(message);

        QCOMPARE(listener.events.size(), ends ? 1u : 0u);
        QCOMPARE(ping.LookupHandle(), ends ? 0u : pending);
        if (ends)
            QCOMPARE(listener.events[0].error, platform::WSATRY_AGAIN);
        // In the matching case the lookup ended with a failure; in the ignored cases slow.lan has
        // not answered yet. Either way there is no result.
        QVERIFY(ping.LookupResult().empty());
    }

    void completionWhileIdleIgnored()
    {
        Listener listener;
        TPing ping;
        listener.attach(ping);
        ping.StartNameLookup("10.0.0.1");
        listener.events.clear();

        // Handle 0 with nothing pending must not count as a match, whether it is sent straight to
        // WndProc or posted to the window.
        TMessage message {WM_LOOKUP_DONE, 0, 0, 0};
        ping.WndProc(message);
        QVERIFY(platform::PostMessageA(ping.WindowHandle(), WM_LOOKUP_DONE, 0, 0));
        QCoreApplication::sendPostedEvents();

        QVERIFY(listener.events.empty());
        QCOMPARE(ping.LookupResult(), std::string("10.0.0.1"));
    }

    void secondStartReplacesFirst()
    {
        Listener listener;
        TPing ping;
        listener.attach(ping);
        ping.StartNameLookup("slow.lan");
        const uintptr_t first = ping.LookupHandle();

        // The new handle replaces the first, so when the gate opens later, the first lookup's
        // completion carries a handle that no longer matches and is dropped.
        ping.StartNameLookup("printer");
        QVERIFY(ping.LookupHandle() != first);
        QTRY_COMPARE(listener.events.size(), 1u);
        QCOMPARE(listener.events[0].error, 0);
        QCOMPARE(ping.LookupResult(), std::string("192.168.0.7"));

        m_gate->release(); // the first one finishes now
        QVERIFY(settleResolvers());
        QCOMPARE(listener.events.size(), 1u);
        QCOMPARE(ping.LookupResult(), std::string("192.168.0.7"));
    }

    void dottedSecondStartLeavesNothingPending()
    {
        Listener listener;
        auto ping = std::make_unique<TPing>();
        listener.attach(*ping);
        ping->StartNameLookup("slow.lan");

        // Replacing a pending lookup with a dotted one reports only the dotted result and leaves
        // nothing pending. The later cancel, gate release and destruction therefore add no event.
        ping->StartNameLookup("10.0.0.1");
        QCOMPARE(listener.events.size(), 1u);
        QCOMPARE(ping->LookupHandle(), 0u);
        QCOMPARE(platform::PendingAsyncLookups(), 0);

        ping->CancelNameLookup();
        m_gate->release();
        QVERIFY(settleResolvers());
        ping.reset();
        QCOMPARE(listener.events.size(), 1u);
    }

    void cancelWithNothingPending()
    {
        Listener listener;
        TPing ping;
        listener.attach(ping);
        // The injected failure would raise if CancelNameLookup reached the cancel call; with
        // nothing pending it must not call it, and it reports nothing.
        platform::SetAsyncLookupCancelFailure(platform::WSAEINVAL); // a call would raise

        ping.CancelNameLookup();

        QVERIFY(listener.events.empty());
    }

    void cancelEndsLookupForGood()
    {
        Listener listener;
        TPing ping;
        listener.attach(ping);
        ping.StartNameLookup("slow.lan");

        // Cancel reports WSAEINTR at once with an empty result and clears the handle, so the
        // completion after the gate opens finds no match.
        ping.CancelNameLookup();
        QCOMPARE(listener.events.size(), 1u);
        QCOMPARE(listener.events[0].error, platform::WSAEINTR);
        QVERIFY(listener.events[0].result.empty());
        QCOMPARE(ping.LookupHandle(), 0u);

        m_gate->release();
        QVERIFY(settleResolvers());
        QCOMPARE(listener.events.size(), 1u);
        QVERIFY(ping.LookupResult().empty());
    }

    // The completion may already be queued when the cancel comes.
    void cancelAfterCompletionQueued()
    {
        Listener listener;
        TPing ping;
        listener.attach(ping);
        ping.StartNameLookup("printer");
        // The resolver thread has finished and posted its completion, but this thread has not
        // dispatched it.
        QVERIFY(resolversDoneWithoutDispatch()); // posted, not yet dispatched

        // Cancelling at this point still reports WSAEINTR, and the queued message that follows is
        // ignored, leaving the result empty.
        ping.CancelNameLookup();
        QCOMPARE(listener.events.size(), 1u);
        QCOMPARE(listener.events[0].error, platform::WSAEINTR);

        QCoreApplication::sendPostedEvents();
        QCOMPARE(listener.events.size(), 1u);
        QVERIFY(ping.LookupResult().empty());
    }

    void destructionReportsPendingLookup()
    {
        Listener listener;
        auto ping = std::make_unique<TPing>();
        listener.attach(*ping);
        ping->StartNameLookup("slow.lan");
        const platform::HWND window = ping->WindowHandle();
        const int openHandles = m_fake->openHandles();

        // Destroying a component with a lookup pending reports WSAEINTR while its engine and
        // window still exist. Afterwards the window is gone and one engine handle is closed.
        ping.reset();

        QCOMPARE(listener.events.size(), 1u);
        QCOMPARE(listener.events[0].error, platform::WSAEINTR);
        QVERIFY(listener.events[0].engineWhole);
        QVERIFY(listener.events[0].windowAlive);
        QVERIFY(!platform::IsWindow(window));
        QCOMPARE(m_fake->openHandles(), openHandles - 1);
        m_gate->release();
        QVERIFY(settleResolvers());
        QCOMPARE(listener.events.size(), 1u);
    }

    void failedCancelRaises()
    {
        Listener listener;
        TPing ping;
        listener.attach(ping);
        ping.StartNameLookup("slow.lan");
        const uintptr_t pending = ping.LookupHandle();
        // A failing cancel raises a general Exception that carries the injected error's number,
        // not TICMPException. It leaves the handle in place, so the lookup still completes
        // normally once the gate opens.
        platform::SetAsyncLookupCancelFailure(platform::WSAEINVAL);

        try {
            ping.CancelNameLookup();
            QFAIL("no exception");
        } catch (const TICMPException&) {
            QFAIL("a general exception was expected");
        } catch (const Exception& e) {
            QCOMPARE(e.Message(), std::string("WSACancelAsyncRequest failed, error #10022"));
        }
        QCOMPARE(ping.LookupHandle(), pending);
        QVERIFY(listener.events.empty());

        platform::SetAsyncLookupCancelFailure(0);
        m_gate->release();
        QTRY_COMPARE(listener.events.size(), 1u); // still pending: it completes
        QCOMPARE(ping.LookupResult(), std::string("192.168.0.9"));
    }

    void failedCancelAtDestructionStillReleases()
    {
        Listener listener;
        auto ping = std::make_unique<TPing>();
        listener.attach(*ping);
        ping->StartNameLookup("slow.lan");
        const platform::HWND window = ping->WindowHandle();
        const int openHandles = m_fake->openHandles();
        platform::SetAsyncLookupCancelFailure(platform::WSAEINVAL);

        // At destruction the cancel failure is swallowed. No event is reported, but the window and
        // the engine handle are still released.
        ping.reset(); // must not throw

        QVERIFY(listener.events.empty());
        QVERIFY(!platform::IsWindow(window));
        QCOMPARE(m_fake->openHandles(), openHandles - 1);
        // The lookup finishes after its component is gone: nothing reaches it.
        m_gate->release();
        QVERIFY(settleResolvers());
        QVERIFY(listener.events.empty());
    }

    void failedStartRaises()
    {
        Listener listener;
        TPing ping;
        listener.attach(ping);
        ping.StartNameLookup("10.0.0.1");
        listener.events.clear();
        // A failed start raises with the host name and the error number. It also clears the
        // earlier dotted result and keeps no handle, and no event is reported.
        platform::SetAsyncLookupStartFailure(platform::WSAENOBUFS);

        try {
            ping.StartNameLookup("printer");
            QFAIL("no exception");
        } catch (const TICMPException&) {
            QFAIL("a general exception was expected");
        } catch (const Exception& e) {
            QCOMPARE(e.Message(), std::string("printer: can't start DNS lookup, error #10055"));
        }
        QCOMPARE(ping.LookupHandle(), 0u);
        QVERIFY(ping.LookupResult().empty());
        QVERIFY(listener.events.empty());
    }

    // The handler deletes the component while its completion is being dispatched. A window count
    // of 0 after settling shows that the window was still released.
    void handlerMayFreeTheComponent()
    {
        Listener listener;
        auto* ping = new TPing;
        listener.attach(*ping);
        listener.deleteOnEvent = true;

        ping->StartNameLookup("printer");

        QTRY_COMPARE(listener.events.size(), 1u);
        QVERIFY(settleResolvers());
        QCOMPARE(platform::WindowCount(), 0);
    }

    void completionRunsOnOwningThread()
    {
        std::vector<LookupEvent> events;
        QThread* lookupThread = nullptr;
        // The lambda captures by reference; events is copied out before the thread ends, and join
        // makes that copy visible here.
        std::thread owner([&] {
            lookupThread = QThread::currentThread();
            // This thread's own message loop, made before the lookup starts as
            // on any thread that runs one.
            QEventLoop loop;
            Listener listener;
            TPing ping;
            listener.attach(ping);
            ping.StartNameLookup("printer");
            // WaitForMoreEvents sleeps until the posted completion arrives on this thread's loop.
            while (listener.events.empty())
                loop.processEvents(QEventLoop::WaitForMoreEvents);
            events = listener.events;
        });
        owner.join();
        QCOMPARE(events.size(), 1u);
        QCOMPARE(events[0].thread, lookupThread);
        QVERIFY(lookupThread != QThread::currentThread());
        QCOMPARE(events[0].result, std::string("192.168.0.7"));
    }

    // A thread that runs no event loop, like a ping worker, gets no completion.
    void threadWithoutEventLoopReceivesNothing()
    {
        std::vector<uint16_t> seenBeforeCancel;
        std::vector<uint16_t> seenAfterCancel;
        bool resolved = false;
        std::thread worker([&] {
            Listener listener;
            TPing ping;
            listener.attach(ping);
            ping.StartNameLookup("printer");
            // A true result means the completion was posted and still waits undispatched, since
            // this thread never processes events.
            resolved = resolversDoneWithoutDispatch();
            for (const auto& e : listener.events)
                seenBeforeCancel.push_back(e.error);
            ping.CancelNameLookup(); // the queued completion is taken back
            for (const auto& e : listener.events)
                seenAfterCancel.push_back(e.error);
        });
        worker.join();
        QVERIFY(resolved); // else nothing could have been posted yet
        QVERIFY(seenBeforeCancel.empty());
        // The only event is the WSAEINTR from the cancel; the posted completion is never raised.
        QCOMPARE(seenAfterCancel, std::vector<uint16_t>({uint16_t(platform::WSAEINTR)}));
    }

    void componentsOnManyThreadsAllGetReceivers()
    {
        constexpr int kThreads = 64;
        // start makes all 64 constructions run together. created keeps every component alive until
        // all exist, so their windows must be distinct at the same moment.
        std::latch start(kThreads);
        std::latch created(kThreads);
        std::vector<platform::HWND> windows(kThreads);
        std::vector<char> alive(kThreads); // not vector<bool>: written by many threads
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                TPing ping;
                windows[i] = ping.WindowHandle();
                alive[i] = platform::IsWindow(windows[i]);
                created.arrive_and_wait(); // all exist at once
            });
        }
        for (auto& t : threads)
            t.join();
        std::set<platform::HWND> distinct;
        for (int i = 0; i < kThreads; ++i) {
            QVERIFY2(windows[i] != nullptr, qPrintable(QString("thread %1 got no receiver").arg(i)));
            QVERIFY(alive[i]);
            distinct.insert(windows[i]);
        }
        QCOMPARE(int(distinct.size()), kThreads);
        // Once every thread has ended, all 64 windows are destroyed.
        QCOMPARE(platform::WindowCount(), 0);
    }

private:
    std::unique_ptr<FakeIcmpService> m_fake;
    std::shared_ptr<Gate> m_gate;
};

QTEST_GUILESS_MAIN(TestPingLookup)
#include "tst_pinglookup.moc"
