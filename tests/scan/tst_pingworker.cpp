/*
 * Tests the ping worker TPingThreadSpawn against a FakeIcmpService that answers, stays silent or
 * fails as each test sets it up. Each test builds a worker through WorkerRecorder, which records
 * the worker's report, progress, failure and terminate events as strings tagged with its target
 * host. The test then resumes the worker and polls until the terminate event has arrived. Only
 * after that does it compare the recorded events, the shared TRunCounters, the beep pitches caught
 * by BeepRecorder and the requests the fake saw. The fake and the beep hook must be in place
 * before Resume, and the terminate handler releases the worker, so results are read from the
 * recorder, never from the worker.
 */
#include "engine/Ping.h"
#include "platform/Beep.h"
#include "platform/IcmpApi.h"
#include "scan/pThreadU.h"
#include "tests/support/FakeIcmpService.h"

#include <QObject>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// QTest data columns and QFETCH need their types known to the meta-type system, so these two
// column types are declared here.
Q_DECLARE_METATYPE(std::vector<std::vector<std::string>>)
Q_DECLARE_METATYPE(std::vector<FakeIcmpService::Answer>)

namespace {

// Receives a worker's deliveries on the UI thread, as the controller would.
class WorkerRecorder : public TObject
{
public:
    // Every entry starts with the worker's target host and "|", which lets of() pick out one
    // worker's events from the interleaved list.
    std::vector<std::string> events; // in delivery order, all workers
    std::vector<std::string> resultLines; // read in the end-of-run event
    std::vector<THostRecord> hosts; // likewise
    // Raised once per terminate event; tests poll it with QTRY_COMPARE as the sign that every
    // worker has finished.
    int terminated = 0;

    // All workers made for one test share the counters passed in, so FoundCount and FinishedCount
    // add up over them. Tests change fields such as NoSound, StopRequested or TimeoutMs between
    // make and Resume.
    TPingThreadSpawn* make(const std::string& host, QObject* context, std::shared_ptr<TRunCounters> counters)
    {
        auto* worker = new TPingThreadSpawn(true);
        worker->TargetHost = host;
        worker->TimeoutMs = 1000;
        worker->Counters = std::move(counters);
        worker->OnTerminate = TEvent<TObject*>(this, &WorkerRecorder::terminate);
        worker->OnReport = TWorkerReportEvent(this, &WorkerRecorder::report);
        worker->OnProgress = TWorkerProgressEvent(this, &WorkerRecorder::progress);
        worker->OnCreateFailed = TWorkerFailureEvent(this, &WorkerRecorder::failed);
        worker->SetContext(context);
        return worker;
    }

    void report(TObject* sender, const std::string& text, int32_t level)
    {
        events.push_back(tag(sender) + std::to_string(level) + ":" + text);
    }
    void progress(TObject* sender) { events.push_back(tag(sender) + "progress"); }
    void failed(TObject* sender, const std::string& message) { events.push_back(tag(sender) + "failed:" + message); }
    // ResultLine and Host are copied before Release, so nothing of the worker is used after it is
    // released.
    void terminate(TObject* sender)
    {
        auto* worker = static_cast<TPingThreadSpawn*>(sender);
        events.push_back(tag(sender) + "terminate");
        resultLines.push_back(worker->ResultLine);
        hosts.push_back(worker->Host);
        ++terminated;
        worker->Release();
    }

    // Events of one worker, without its tag.
    QStringList of(const std::string& host) const
    {
        QStringList out;
        const std::string prefix = host + "|";
        for (const std::string& e : events) {
            if (e.compare(0, prefix.size(), prefix) == 0)
                out.push_back(QString::fromStdString(e.substr(prefix.size())));
        }
        return out;
    }
    // One line per ended worker, in the order the workers terminated.
    QStringList results() const
    {
        QStringList out;
        for (const std::string& line : resultLines)
            out.push_back(QString::fromStdString(line));
        return out;
    }

private:
    // Assumes that every sender is a TPingThreadSpawn; the result is the same "host|" prefix that
    // of() searches for.
    static std::string tag(TObject* sender) { return static_cast<TPingThreadSpawn*>(sender)->TargetHost + "|"; }
};

// Records beeps instead of sounding them.
struct BeepRecorder
{
    // Guards both containers between the beep hook and taken().
    std::mutex mutex;
    std::vector<uint32_t> frequencies;
    // Only distinct durations are kept; singleWorker expects exactly one, 8 ms.
    std::set<uint32_t> durations;

    BeepRecorder()
    {
        // The hook is installed for the recorder's lifetime and cleared in the destructor, so each
        // test's beeps go only to its own recorder.
        platform::SetBeepHook([this](uint32_t frequency, uint32_t durationMs) {
            std::lock_guard lock(mutex);
            frequencies.push_back(frequency);
            durations.insert(durationMs);
        });
    }
    ~BeepRecorder() { platform::SetBeepHook(nullptr); }
    // Returns a copy taken under the lock, in the order the beeps were made.
    std::vector<uint32_t> taken()
    {
        std::lock_guard lock(mutex);
        return frequencies;
    }
};

} // namespace

// Each slot is one test; a slot ending in _data supplies the rows for the slot of the same name.
class TestPingWorker : public QObject
{
    Q_OBJECT

private slots:
    void singleWorker_data();
    void singleWorker();
    void hostRecord_data();
    void hostRecord();
    void stopBetweenEchoes();
    void twoFoundHostsBeepAtTwoPitches();
    void reportsOfManyWorkersKeepTheirOrder();
    void creationFailureStillFinishes();
    void linkGroupListsEachHostOnce_data();
    void linkGroupListsEachHostOnce();
    void linkGroupCapIsSaid();
    void ipv6HandleRefusedSaysWhy();
    void loopbackForReal();
};

void TestPingWorker::singleWorker_data()
{
    QTest::addColumn<int>("answer"); // 0 silent, 1 reply, 2 error
    QTest::addColumn<bool>("stopBeforeStart");
    QTest::addColumn<bool>("noSound");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("beeps");

    // Level 3 marks a found host; level 2 is the result line with the answered echoes out of two,
    // and level 0 is the start line.
    const QString found = "3:192.168.0.7";
    QTest::newRow("both echoes answered")
        << 1 << false << false << 2
        << QStringList { "0:Thread execute: 192.168.0.7", found, "2:192.168.0.7;  ( 2/2 )", "progress", "terminate" }
        << 1;
    QTest::newRow("no answer") << 0 << false << false << 2
                               << QStringList { "0:Thread execute: 192.168.0.7", "2:192.168.0.7;  ( 0/2 )",
                                      "progress", "terminate" }
                               << 0;
    QTest::newRow("host unreachable") << 2 << false << false << 2
                                      << QStringList { "0:Thread execute: 192.168.0.7", "2:192.168.0.7;  ( 0/2 )",
                                             "progress", "terminate" }
                                      << 0;
    // The worker still reports its start, a 0/2 result, progress and terminate, but sends no echo
    // at all.
    QTest::newRow("stop before the first echo")
        << 1 << true << false << 0
        << QStringList { "0:Thread execute: 192.168.0.7", "2:192.168.0.7;  ( 0/2 )", "progress", "terminate" } << 0;
    // The host is still reported as found, but no beep is made.
    QTest::newRow("no sound")
        << 1 << false << true << 2
        << QStringList { "0:Thread execute: 192.168.0.7", found, "2:192.168.0.7;  ( 2/2 )", "progress", "terminate" }
        << 0;
}

void TestPingWorker::singleWorker()
{
    QFETCH(int, answer);
    QFETCH(bool, stopBeforeStart);
    QFETCH(bool, noSound);
    QFETCH(int, requests);
    QFETCH(QStringList, expected);
    QFETCH(int, beeps);

    FakeIcmpService fake;
    // With answer 0 nothing is set for the host, which gives the silent case.
    if (answer == 1)
        fake.setAnswer("192.168.0.7", FakeIcmpService::reply());
    else if (answer == 2)
        fake.setAnswer("192.168.0.7", FakeIcmpService::error(platform::IP_DEST_HOST_UNREACHABLE));
    BeepRecorder beepRecorder;
    QObject context;
    WorkerRecorder recorder;
    auto counters = std::make_shared<TRunCounters>();

    TPingThreadSpawn* worker = recorder.make("192.168.0.7", &context, counters);
    worker->NoSound = noSound;
    worker->StopRequested = stopBeforeStart;
    worker->Resume();
    // QTRY_COMPARE processes events while it polls, and that is how the worker's deliveries reach
    // the recorder on this thread.
    QTRY_COMPARE(recorder.terminated, 1);

    QCOMPARE(recorder.of("192.168.0.7"), expected);
    QCOMPARE(static_cast<int>(fake.requestsTo("192.168.0.7").size()), requests);
    QCOMPARE(counters->FinishedCount.load(), 1);
    // A host counts as found only when it replies and the stop was not already requested before
    // the start.
    QCOMPARE(counters->FoundCount.load(), answer == 1 && !stopBeforeStart ? 1 : 0);
    QCOMPARE(static_cast<int>(beepRecorder.taken().size()), beeps);
    if (beeps) {
        // One found host beeps at 440 = 400 + 40 × 1; the pitch rises by 40 for each further host
        // found in the same run.
        QCOMPARE(beepRecorder.taken().front(), 440u);
        QCOMPARE(beepRecorder.durations, std::set<uint32_t> { 8u });
    }
    // The worker closes every handle it opened, whatever the answer was.
    QCOMPARE(fake.openHandles(), 0);
}

void TestPingWorker::linkGroupListsEachHostOnce_data()
{
    using Repliers = std::vector<std::vector<std::string>>;
    QTest::addColumn<Repliers>("repliers");
    QTest::addColumn<QStringList>("expected");
    // The target carries the interface scope "%lo", and the found lines repeat it.
    const QString start = "0:Thread execute: ff02::1%lo";
    // A host answering both echoes is one host; later hosts follow in the
    // order they first answered.
    QTest::newRow("hosts over two echoes")
        << Repliers { { "fe80::1", "fe80::2" }, { "fe80::2", "fe80::3", "fe80::1" } }
        << QStringList { start, "3:fe80::1%lo", "3:fe80::2%lo", "3:fe80::3%lo", "2:ff02::1%lo;  ( 2/2 )", "progress",
               "terminate" };
    // The result counts the echoes that got any answer, so one answered echo out of two gives 1/2.
    QTest::newRow("only the second echo answered")
        << Repliers { {}, { "fd77::4" } }
        << QStringList { start, "3:fd77::4%lo", "2:ff02::1%lo;  ( 1/2 )", "progress", "terminate" };
    // Only a single, empty list is given, and the expected 0/2 shows that the second echo gets no
    // replier either.
    QTest::newRow("nobody answers")
        << Repliers { {} } << QStringList { start, "2:ff02::1%lo;  ( 0/2 )", "progress", "terminate" };
}

void TestPingWorker::linkGroupListsEachHostOnce()
{
    using Repliers = std::vector<std::vector<std::string>>;
    QFETCH(Repliers, repliers);
    QFETCH(QStringList, expected);
    FakeIcmpService fake;
    fake.setGroupRepliers("ff02::1", repliers);
    BeepRecorder beepRecorder;
    QObject context;
    WorkerRecorder recorder;
    auto counters = std::make_shared<TRunCounters>();
    TPingThreadSpawn* worker = recorder.make("ff02::1%lo", &context, counters);
    worker->Resume();
    QTRY_COMPARE(recorder.terminated, 1);

    QCOMPARE(recorder.of("ff02::1%lo"), expected);
    // The number of hosts is taken from the "3:" lines. For three hosts the expected pitches are
    // 440, 480 and 520, in the order the hosts were found.
    const int hosts = static_cast<int>(expected.filter(QRegularExpression("^3:")).size());
    QCOMPARE(counters->FoundCount.load(), hosts);
    QCOMPARE(counters->FinishedCount.load(), 1);
    std::vector<uint32_t> pitches;
    for (int i = 1; i <= hosts; ++i)
        pitches.push_back(static_cast<uint32_t>(400 + 40 * i));
    QCOMPARE(beepRecorder.taken(), pitches);
    // Exactly two sends to the group, one per echo, however many hosts answer.
    QCOMPARE(fake.sendCount(), 2);
    QCOMPARE(fake.openHandles(), 0);
}

// A flood of repliers: the sweep lists as many as it may and says so once.
void TestPingWorker::linkGroupCapIsSaid()
{
    std::vector<std::string> flood;
    // Runs from 0 up to and including kMaxGroupRepliers, so there is one replier more than the
    // cap. Splitting i into a high and a low hex group keeps every address distinct; i = 65536
    // gives "fe80::1:0".
    for (size_t i = 0; i <= kMaxGroupRepliers; ++i) {
        char text[40];
        std::snprintf(text, sizeof text, "fe80::%zx:%zx", i >> 16, i & 0xffff);
        flood.emplace_back(text);
    }
    FakeIcmpService fake;
    fake.setGroupRepliers("ff02::1", { flood });
    QObject context;
    WorkerRecorder recorder;
    auto counters = std::make_shared<TRunCounters>();
    TPingThreadSpawn* worker = recorder.make("ff02::1%lo", &context, counters);
    // With NoSound set, this test installs no BeepRecorder.
    worker->NoSound = true;
    worker->Resume();
    // Listing this many hosts can take far longer than the default QTRY timeout, so the wait is
    // raised to 60 s.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.terminated, 1, 60000);

    const QStringList events = recorder.of("ff02::1%lo");
    QCOMPARE(counters->FoundCount.load(), int(kMaxGroupRepliers));
    QCOMPARE(events.filter(QRegularExpression("^3:")).size(), qsizetype(kMaxGroupRepliers));
    // The cap is reported exactly once, at level 5.
    QCOMPARE(events.filter(QRegularExpression("^5:")),
        QStringList { "5:link sweep: 65536 hosts listed, the most one sweep lists; hosts beyond them were not counted" });
    // The cap line is the last report before the result line, progress and terminate, which are
    // the last three events.
    QCOMPARE(events.at(events.size() - 4), QStringLiteral("5:link sweep: 65536 hosts listed, the most one sweep "
                                                          "lists; hosts beyond them were not counted"));
}

void TestPingWorker::ipv6HandleRefusedSaysWhy()
{
    FakeIcmpService fake;
    // Only the IPv6 handle creation fails, with EPERM, so the message must give the system's
    // reason and the socket permissions needed.
    fake.setCreate6Fails(true, EPERM);
    QObject context;
    WorkerRecorder recorder;
    auto counters = std::make_shared<TRunCounters>();
    TPingThreadSpawn* worker = recorder.make("fd77::5", &context, counters);
    worker->Resume();
    QTRY_COMPARE(recorder.terminated, 1);

    const QStringList events = recorder.of("fd77::5");
    // Start, failure, result, progress and terminate: a worker without a handle still reports its
    // result and ends.
    QCOMPARE(events.size(), 5);
    QCOMPARE(events[0], QStringLiteral("0:Thread execute: fd77::5"));
    QVERIFY2(events[1].startsWith("failed:Unable to get ping handle: ICMPv6 not permitted: "
                                  "Operation not permitted (ping sockets need a group inside "
                                  "net.ipv4.ping_group_range, raw sockets need CAP_NET_RAW)"),
        qPrintable(events[1]));
    QCOMPARE(events.mid(2), (QStringList { "2:fd77::5;  ( 0/2 )", "progress", "terminate" }));
    QCOMPARE(counters->FinishedCount.load(), 1);
    QCOMPARE(fake.openHandles(), 0);
}

void TestPingWorker::hostRecord_data()
{
    using Answers = std::vector<FakeIcmpService::Answer>;
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("ttl"); // -1 unknown
    QTest::addColumn<int>("minRttMs"); // -1 unknown

    // reply(128, 30) answers with TTL 128 after 30 ms. The record keeps the first reply's TTL and
    // timing even though the second reply is faster.
    QTest::newRow("both answered: the first reply counts")
        << Answers { FakeIcmpService::reply(128, 30), FakeIcmpService::reply(64, 0) } << true << 128 << 30;
    QTest::newRow("only the second answered")
        << Answers { FakeIcmpService::noReply(), FakeIcmpService::reply(200, 10) } << true << 200 << 10;
    QTest::newRow("silent") << Answers { FakeIcmpService::noReply() } << false << -1 << -1;
    QTest::newRow("unreachable") << Answers { FakeIcmpService::error(platform::IP_DEST_HOST_UNREACHABLE) } << false
                                 << -1 << -1;
}

// What the echoes tell of the host: its address, state, the round trip and TTL
// of the first reply, and when.
void TestPingWorker::hostRecord()
{
    using Answers = std::vector<FakeIcmpService::Answer>;
    QFETCH(Answers, answers);
    QFETCH(bool, up);
    QFETCH(int, ttl);
    QFETCH(int, minRttMs);

    FakeIcmpService fake;
    fake.setAnswers("192.168.0.7", answers);
    BeepRecorder beepRecorder;
    QObject context;
    WorkerRecorder recorder;
    // Taken before the worker exists, so the record's Time must fall between this and the check
    // made afterwards.
    const auto before = std::chrono::system_clock::now();
    // The worker pointer is not kept, because the terminate handler releases it.
    recorder.make("192.168.0.7", &context, std::make_shared<TRunCounters>())->Resume();
    QTRY_COMPARE(recorder.terminated, 1);

    const THostRecord& host = recorder.hosts.front();
    QCOMPARE(host.Ip, std::string("192.168.0.7"));
    QCOMPARE(host.Target, std::string("192.168.0.7"));
    QCOMPARE(host.HostState == THostRecord::State::Up, up);
    QCOMPARE(host.Ttl.value_or(-1), ttl);
    QCOMPARE(host.RttMicros.has_value(), minRttMs >= 0);
    if (host.RttMicros) {
        // The engine's own timing of the echo that was answered, generous above.
        QVERIFY2(*host.RttMicros >= minRttMs * 1000 && *host.RttMicros < minRttMs * 1000 + 2000000,
            qPrintable(QString::number(*host.RttMicros)));
    }
    QVERIFY(host.Time >= before && host.Time <= std::chrono::system_clock::now());
    // The ping alone fills in no name, MAC or vendor.
    QVERIFY(host.Name.empty() && host.Mac.empty() && host.Vendor.empty());
}

void TestPingWorker::stopBetweenEchoes()
{
    FakeIcmpService fake;
    // The reply would come after 60 s; the 120 s timeout makes the echo wait for it rather than
    // time out.
    fake.setAnswer("10.0.0.9", FakeIcmpService::reply(64, 60000));
    BeepRecorder beepRecorder;
    QObject context;
    WorkerRecorder recorder;
    auto counters = std::make_shared<TRunCounters>();

    TPingThreadSpawn* worker = recorder.make("10.0.0.9", &context, counters);
    worker->TimeoutMs = 120000;
    worker->Resume();
    // Waits until the first echo is in flight. The stop is requested and the fake is then
    // released, so the worker gets one answer and never sends its second echo: 1/2, one request,
    // one found host, one beep at 440.
    QTRY_COMPARE(fake.sendsInProgress(), 1);
    worker->StopRequested = true;
    fake.stop(); // the first echo answers now
    QTRY_COMPARE(recorder.terminated, 1);

    QCOMPARE(recorder.results(), QStringList { "10.0.0.9;  ( 1/2 )" });
    QCOMPARE(fake.requestsTo("10.0.0.9").size(), size_t(1));
    QCOMPARE(counters->FoundCount.load(), 1);
    QCOMPARE(beepRecorder.taken(), std::vector<uint32_t> { 440u });
}

void TestPingWorker::twoFoundHostsBeepAtTwoPitches()
{
    FakeIcmpService fake;
    fake.setAnswer("10.0.0.1", FakeIcmpService::reply());
    fake.setAnswer("10.0.0.2", FakeIcmpService::reply());
    BeepRecorder beepRecorder;
    QObject context;
    WorkerRecorder recorder;
    auto counters = std::make_shared<TRunCounters>();

    TPingThreadSpawn* first = recorder.make("10.0.0.1", &context, counters);
    TPingThreadSpawn* second = recorder.make("10.0.0.2", &context, counters);
    first->Resume();
    second->Resume();
    QTRY_COMPARE(recorder.terminated, 2);

    // The finishing order is not fixed, so the pitches are sorted; the first host found gets 440
    // and the second 480, because both share one counter.
    std::vector<uint32_t> pitches = beepRecorder.taken();
    std::sort(pitches.begin(), pitches.end());
    QCOMPARE(pitches, (std::vector<uint32_t> { 440u, 480u }));
    QCOMPARE(counters->FoundCount.load(), 2);
    QCOMPARE(counters->FinishedCount.load(), 2);
}

// Many workers at once: every worker's own lines arrive in its order, its end
// event last, and nothing of it after that.
void TestPingWorker::reportsOfManyWorkersKeepTheirOrder()
{
    FakeIcmpService fake;
    BeepRecorder beepRecorder;
    std::vector<std::string> hosts;
    // Every third host replies, which gives 20 found hosts. Replies and silences have delays from
    // 0 to 6 ms, so the workers end interleaved.
    for (int i = 1; i <= 60; ++i) {
        hosts.push_back("10.0.0." + std::to_string(i));
        if (i % 3 == 0)
            fake.setAnswer(hosts.back(), FakeIcmpService::reply(64, i % 7));
        else
            fake.setAnswer(hosts.back(), FakeIcmpService::noReply(i % 5));
    }
    QObject context;
    WorkerRecorder recorder;
    auto counters = std::make_shared<TRunCounters>();
    for (const std::string& host : hosts)
        recorder.make(host, &context, counters)->Resume();
    QTRY_COMPARE(recorder.terminated, 60);

    for (size_t i = 0; i < hosts.size(); ++i) {
        const std::string& host = hosts[i];
        // i counts from 0, so host 10.0.0.(i+1) is one that answers when i+1 is a multiple of 3.
        const bool found = (i + 1) % 3 == 0;
        const QString h = QString::fromStdString(host);
        QStringList want { "0:Thread execute: " + h };
        if (found)
            want.push_back("3:" + h);
        want.push_back("2:" + h + (found ? ";  ( 2/2 )" : ";  ( 0/2 )"));
        want.push_back("progress");
        want.push_back("terminate");
        QCOMPARE(recorder.of(host), want);
    }
    QCOMPARE(counters->FoundCount.load(), 20);
    QCOMPARE(counters->FinishedCount.load(), 60);
    std::vector<uint32_t> pitches = beepRecorder.taken();
    std::sort(pitches.begin(), pitches.end());
    std::vector<uint32_t> want;
    // Found counts 1 to 20 each give one pitch, from 440 up to 1200, because all workers share one
    // counter.
    for (uint32_t k = 1; k <= 20; ++k)
        want.push_back(400 + 40 * k);
    QCOMPARE(pitches, want);
}

void TestPingWorker::creationFailureStillFinishes()
{
    FakeIcmpService fake;
    fake.setCreateFails(true, EPERM);
    QObject context;
    WorkerRecorder recorder;
    auto counters = std::make_shared<TRunCounters>();

    recorder.make("10.0.0.3", &context, counters)->Resume();
    QTRY_COMPARE(recorder.terminated, 1);

    const QStringList got = recorder.of("10.0.0.3");
    QCOMPARE(got.size(), 5);
    QCOMPARE(got[0], QString("0:Thread execute: 10.0.0.3"));
    QVERIFY2(got[1].startsWith("failed:Unable to get ping handle: "), qPrintable(got[1]));
    // The failure line must carry a reason after the fixed prefix.
    QVERIFY2(got[1].size() > QString("failed:Unable to get ping handle: ").size(), "the reason is given");
    QCOMPARE(got[2], QString("2:10.0.0.3;  ( 0/2 )"));
    QCOMPARE(got[3], QString("progress"));
    QCOMPARE(got[4], QString("terminate"));
    QCOMPARE(counters->FinishedCount.load(), 1);
    // No echo is sent when there is no handle.
    QCOMPARE(fake.sendCount(), 0);
}

void TestPingWorker::loopbackForReal()
{
    // No FakeIcmpService is created here. If opening the probe throws, there is no usable ICMP
    // socket, and the test is skipped.
    try {
        TPing probe(nullptr);
    } catch (const TICMPException& e) {
        QSKIP(qPrintable(QString("no ICMP socket opens here: ") + e.what()));
    }
    BeepRecorder beepRecorder;
    QObject context;
    WorkerRecorder recorder;
    auto counters = std::make_shared<TRunCounters>();

    recorder.make("127.0.0.1", &context, counters)->Resume();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.terminated, 1, 10000);

    QCOMPARE(recorder.results(), QStringList { "127.0.0.1;  ( 2/2 )" });
    // The event after the start line must be the found line.
    QCOMPARE(recorder.of("127.0.0.1").value(1), QString("3:127.0.0.1"));
    QCOMPARE(counters->FoundCount.load(), 1);
}

// Builds main on a QCoreApplication without a GUI. The moc include is needed because the class
// with Q_OBJECT is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPingWorker)
#include "tst_pingworker.moc"
