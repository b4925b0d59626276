/*
 * Tests a window-message layer and a buffer format for host-lookup results. makeWindow registers
 * one window class on first use, then creates popup windows of it. The class's procedure records
 * every kTestMessage with its window and wParam in g_seen. A posted message reaches that procedure
 * only when this thread's Qt event loop runs, which QTRY_COMPARE and sendPostedEvents do. init
 * empties g_seen before each test. The data-driven test writes a host entry into a buffer of a
 * given length and reads its first address back.
 */
#include "platform/AsyncResolver.h"
#include "platform/HiddenWindow.h"

#include <QCoreApplication>
#include <QTest>

#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kTestMessage = 0x0500;

struct Seen
{
    platform::HWND window;
    uintptr_t wParam;
};
std::vector<Seen> g_seen; // touched on the test thread only

// Ignores every other message and returns 0 for all of them.
intptr_t recordingProc(platform::HWND window, uint32_t Msg, uintptr_t WParam, intptr_t)
{
    if (Msg == kTestMessage)
        g_seen.push_back({window, WParam});
    return 0;
}

platform::HWND makeWindow()
{
    static std::once_flag registered;
    // call_once registers the class a single time, however many tests create windows.
    std::call_once(registered, [] {
        platform::WNDCLASSA cls {};
        cls.lpfnWndProc = recordingProc;
        // One intptr_t of extra storage gives slot 0, which GetWindowLongA reads later.
        cls.cbWndExtra = sizeof(intptr_t);
        cls.hInstance = platform::ModuleInstance();
        cls.lpszClassName = "TestRecordingWindow";
        QVERIFY(platform::RegisterClassA(&cls) != 0);
    });
    return platform::CreateWindowExA(0, "TestRecordingWindow", "", platform::WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
        platform::ModuleInstance(), nullptr);
}

} // namespace

class TestHiddenWindow : public QObject
{
    Q_OBJECT

private slots:
    void init() { g_seen.clear(); }

    void queuedMessagesDieWithTheirWindow()
    {
        platform::HWND doomed = makeWindow();
        platform::HWND kept = makeWindow();
        QVERIFY(doomed && kept && doomed != kept);
        QVERIFY(platform::PostMessageA(doomed, kTestMessage, 1, 0));
        QVERIFY(platform::PostMessageA(kept, kTestMessage, 2, 0));

        QVERIFY(platform::DestroyWindow(doomed));
        // Once the window is destroyed, posting to it and destroying it again both fail, and slot
        // 0 reads as 0.
        QVERIFY(!platform::PostMessageA(doomed, kTestMessage, 3, 0));
        QVERIFY(!platform::DestroyWindow(doomed));
        QCOMPARE(platform::GetWindowLongA(doomed, 0), intptr_t(0));
        // The poll runs the loop until kept's message arrives; sendPostedEvents then flushes
        // whatever else was queued, so a count still at one shows that doomed's message was
        // dropped.
        QTRY_COMPARE(g_seen.size(), 1u);
        QCoreApplication::sendPostedEvents();

        QCOMPARE(g_seen.size(), 1u);
        QCOMPARE(g_seen[0].window, kept);
        QCOMPARE(g_seen[0].wParam, 2u);
        platform::DestroyWindow(kept);
    }

    // Posted from another thread, messages run here, in posting order.
    void messagesFromAnotherThreadArriveInOrder()
    {
        platform::HWND window = makeWindow();
        std::thread poster([window] {
            for (uintptr_t i = 1; i <= 100; ++i)
                platform::PostMessageA(window, kTestMessage, i, 0);
        });
        // Joining first means all 100 messages are queued before this thread runs its loop.
        poster.join();
        QVERIFY(g_seen.empty()); // nothing without this thread's loop

        // Polling runs the loop, which delivers the messages in the order they were posted.
        QTRY_COMPARE(g_seen.size(), 100u);
        for (uintptr_t i = 0; i < 100; ++i)
            QCOMPARE(g_seen[i].wParam, i + 1);
        platform::DestroyWindow(window);
    }

    void hostEntryRoundTrip_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("addresses");
        QTest::addColumn<bool>("fits");
        QTest::newRow("lookup buffer") << platform::MAXGETHOSTSTRUCT << 3 << true;
        // A 12-byte header, one 4-byte address and "host" with its terminating zero.
        QTest::newRow("exactly enough") << 21 << 1 << true;
        // One byte less than the 21 that are needed, so the write must fail.
        QTest::newRow("one byte short") << 20 << 1 << false;
        // With no address the entry fits, but there is no first address to read.
        QTest::newRow("no address") << platform::MAXGETHOSTSTRUCT << 0 << true;
    }
    void hostEntryRoundTrip()
    {
        QFETCH(int, length);
        QFETCH(int, addresses);
        QFETCH(bool, fits);
        // addresses decides how many of these three entries are written.
        const uint32_t list[] = {0x0100007f, 0x0200007f, 0x0300007f};
        // Odd offset: the component's buffer has no alignment.
        std::vector<char> storage(size_t(length) + 1, '\x55');
        char* buffer = storage.data() + 1;

        QCOMPARE(platform::WriteAsyncHostEntry(buffer, size_t(length), "host", list, uint16_t(addresses)), fits);
        uint32_t first = 0;
        // Reading succeeds only when the entry was written and holds at least one address.
        QCOMPARE(platform::AsyncHostEntryFirstAddress(buffer, size_t(length), first), fits && addresses > 0);
        if (fits && addresses > 0)
            QCOMPARE(first, list[0]);
    }
};

QTEST_GUILESS_MAIN(TestHiddenWindow)
#include "tst_hiddenwindow.moc"
