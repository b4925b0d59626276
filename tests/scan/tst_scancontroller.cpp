/*
 * Tests TScanController driving a RecordingScanView, with a FakeIcmpService answering the echoes.
 * Each test fills in the view's inputs (target in edit1, host count in chosts, noSound,
 * timeoutTag, and onProcess, which runs inside the controller's start loop). It then presses
 * Button1Click (ping, or close after six runs) and Button2Click (stop), and waits until
 * LiveWorkerCount reaches zero. After that it checks the logged lines, gauges, counters and the
 * fake's requests. init and cleanup give every test a fresh fake and beep counter, and
 * endsWithSummary checks the closing block of a run, with tail supplying the failure text.
 */
#include "platform/Beep.h"
#include "platform/Sockets.h"
#include "scan/ScanController.h"
#include "tests/scan/RecordingScanView.h"
#include "tests/support/FakeIcmpService.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Records only the frequency of each beep; the mutex guards the list between the hook and count().
struct BeepCounter
{
    std::mutex mutex;
    std::vector<uint32_t> frequencies;
    BeepCounter()
    {
        platform::SetBeepHook([this](uint32_t frequency, uint32_t) {
            std::lock_guard lock(mutex);
            frequencies.push_back(frequency);
        });
    }
    ~BeepCounter() { platform::SetBeepHook(nullptr); }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return frequencies.size();
    }
};

std::string tail(const RecordingScanView& view)
{
    std::string out;
    const size_t from = view.log.size() > 12 ? view.log.size() - 12 : 0;
    for (size_t i = from; i < view.log.size(); ++i)
        out += "\n  " + std::to_string(view.log[i].level) + " " + view.log[i].text;
    return out;
}

// Example: 3 gives "3 hosts found", the summary text that endsWithSummary and the tests look for.
std::string summaryText(int found)
{
    return std::to_string(found) + " hosts found";
}

// The four summary lines, once, after the last result line; only the end
// lines of the last workers may follow.
bool endsWithSummary(const RecordingScanView& view, int found)
{
    const auto& log = view.log;
    // at equal to log.size() means that no summary has been seen yet.
    size_t at = log.size();
    // The summary text sits on line i+1 after a blank line i, and the i + 3 bound makes sure the
    // whole four-line block fits.
    for (size_t i = 0; i + 3 < log.size(); ++i) {
        if (log[i + 1].text.find(" hosts found") != std::string::npos) {
            // A second summary line fails the check.
            if (at != log.size())
                return false;
            at = i;
        }
    }
    if (at == log.size())
        return false;
    // After the block, only worker end lines starting with "TERMINATE" may follow.
    for (size_t i = at + 4; i < log.size(); ++i) {
        if (log[i].text.rfind("TERMINATE", 0) != 0)
            return false;
    }
    return log[at].text.empty() && log[at].level == 5 && log[at + 1].text == summaryText(found)
        && log[at + 1].level == 5 && log[at + 2].text == "click title to copy" && log[at + 2].level == 2
        && log[at + 3].text == "results to clipboard" && log[at + 3].level == 2;
}

} // namespace

// Each test slot gets its own fake and beep counter from init and cleanup.
class TestScanController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void classCRun_data();
    void classCRun();
    void singleHost_data();
    void singleHost();
    void stopDuringTheLoop();
    void stopAfterTheLoop();
    void pingAgainDuringTheStoppedLoopsPause();
    void stopEndsEveryWorkerAtOnce_data();
    void stopEndsEveryWorkerAtOnce();
    void earlierRunsWorkersStayOutOfTheNewRun_data();
    void earlierRunsWorkersStayOutOfTheNewRun();
    void foundLineCarriesThePingedAddress();
    void beepThatCannotStartLosesNothing();
    void sixRunsThenClose();
    void settingsChangedDuringTheLoopAffectLaterWorkers();
    void creationFailureIsLoggedOncePerRun();
    void ipv6Targets_data();
    void ipv6Targets();

private:
    // Waits up to 60 s unless a test gives another timeout.
    void waitForWorkers(TScanController& controller, int timeoutMs = 60000);

    // Created in init and deleted in cleanup for every test.
    FakeIcmpService* m_fake = nullptr;
    BeepCounter* m_beeps = nullptr;
};

void TestScanController::init()
{
    m_fake = new FakeIcmpService;
    m_beeps = new BeepCounter;
}

void TestScanController::cleanup()
{
    // Stopping the fake first releases any echo it is still holding back, before the beep hook and
    // the fake are deleted.
    m_fake->stop();
    delete m_beeps;
    delete m_fake;
}

void TestScanController::waitForWorkers(TScanController& controller, int timeoutMs)
{
    // Polls while processing events, so the workers' deliveries to this thread keep arriving until
    // none is left.
    QTRY_VERIFY_WITH_TIMEOUT(controller.LiveWorkerCount() == 0, timeoutMs);
}

void TestScanController::classCRun_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<double>("hostCount");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QStringList>("answering");

    // A host count of 255 gives 254 workers, .1 to .254; 9.6 is read as 10 and 254 stays 254.
    QTest::newRow("whole network") << "192.168.0.0" << 255.0 << 254 << "192.168.0.1-192.168.0.254"
                                   << QStringList { "192.168.0.1", "192.168.0.77", "192.168.0.254" };
    QTest::newRow("10 hosts") << "10.0.0.0" << 10.0 << 10 << "10.0.0.1-10.0.0.10" << QStringList { "10.0.0.10" };
    QTest::newRow("40 hosts") << "10.0.0.0" << 40.0 << 40 << "10.0.0.1-10.0.0.40"
                              << QStringList { "10.0.0.30", "10.0.0.31" };
    QTest::newRow("host count read rounded") << "10.0.0.0" << 9.6 << 10 << "10.0.0.1-10.0.0.10" << QStringList {};
    QTest::newRow("254 stays 254") << "10.0.0.0" << 254.0 << 254 << "10.0.0.1-10.0.0.254" << QStringList {};
    QTest::newRow("no host answers") << "10.0.0.0" << 10.0 << 10 << "10.0.0.1-10.0.0.10" << QStringList {};
}

void TestScanController::classCRun()
{
    QFETCH(QString, target);
    QFETCH(double, hostCount);
    QFETCH(int, n);
    QFETCH(QString, range);
    QFETCH(QStringList, answering);

    for (const QString& host : answering)
        m_fake->setAnswer(host.toStdString(), FakeIcmpService::reply());
    RecordingScanView view;
    view.edit1 = target.toStdString();
    view.chosts = hostCount;
    TScanController controller(view);

    // Button1Click runs the whole start loop before it returns, so the start counts can be checked
    // straight away.
    controller.Button1Click();
    QCOMPARE(view.labelClears, 1);
    QCOMPARE(view.logClears, 1);
    QCOMPARE(view.gauge1Max, n);
    QCOMPARE(view.gauge2Max, n);
    QCOMPARE(controller.StartedCount, n);
    QCOMPARE(view.processCalls, n);
    // After each start a pause of at most 10 ms, then the messages.
    QCOMPARE(static_cast<int>(view.sleeps.size()), n);
    for (int i = 0; i < n; ++i) {
        QVERIFY(view.sleeps[i] <= 10);
        // The i-th processing call follows i+1 sleeps, so each start is followed by its pause and
        // then its processing.
        QCOMPARE(view.sleepsBeforeProcess[i], size_t(i + 1));
    }
    waitForWorkers(controller);

    const std::string base = target.toStdString().substr(0, target.size() - 2);
    // The run opens with the range at level 5, the number of pings, and a blank line.
    QCOMPARE(view.log.at(0).text, range.toStdString());
    QCOMPARE(view.log.at(0).level, 5);
    QCOMPARE(view.log.at(1).text, "attempting " + std::to_string(n) + " pings");
    QCOMPARE(view.log.at(2).text, std::string());
    // One worker per host, in order, in slot i mod 30.
    std::vector<std::string> creates;
    for (const auto& line : view.log) {
        if (line.text.rfind("Thread create ", 0) == 0) {
            QCOMPARE(line.level, 0);
            creates.push_back(line.text);
        }
    }
    QCOMPARE(static_cast<int>(creates.size()), n);
    for (int i = 1; i <= n; ++i)
        QCOMPARE(creates[i - 1], "Thread create " + std::to_string(i % 30) + " per " + base + "." + std::to_string(i));
    for (int i = 1; i <= n; ++i)
        QCOMPARE(m_fake->requestsTo(base + "." + std::to_string(i)).size(), size_t(2));
    // Two echoes per host and no other requests.
    QCOMPARE(static_cast<int>(m_fake->requests().size()), 2 * n);

    QVERIFY2(endsWithSummary(view, answering.size()), tail(view).c_str());
    QCOMPARE(view.count(summaryText(answering.size())), 1);
    QCOMPARE(controller.FoundCount(), answering.size());
    QCOMPARE(controller.FinishedCount(), n);
    QCOMPARE(view.gauge1, n);
    QCOMPARE(view.gauge2, n);
    QVERIFY(view.idle());
    QVERIFY(controller.RunDone);
    QCOMPARE(controller.RunsCompleted, 1);
    // Each worker logs exactly one "TERMINATED : " line.
    QCOMPARE(view.countPrefix("TERMINATED : "), n);
    for (const QString& host : answering)
        QCOMPARE(view.count(host.toStdString()), 1);
    // Every slot is empty once the run is over.
    for (TPingThreadSpawn* slot : controller.WorkerSlots)
        QVERIFY(!slot);
    QCOMPARE(m_fake->openHandles(), 0);
}

void TestScanController::singleHost_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<double>("hostCount");
    QTest::addColumn<bool>("answers");

    // A target that is not a .0 network is pinged as one host. With host count 255 the run stays
    // open; with host count 1 it ends with a summary.
    QTest::newRow("host count 255: no summary") << "192.168.1.10" << 255.0 << true;
    QTest::newRow("host count 1: summary") << "192.168.1.10" << 1.0 << true;
    QTest::newRow("the target 0") << "0" << 255.0 << false;
    QTest::newRow("empty target, host count 1") << "" << 1.0 << false;
    QTest::newRow("empty target, host count 255") << "" << 255.0 << false;
}

void TestScanController::singleHost()
{
    QFETCH(QString, target);
    QFETCH(double, hostCount);
    QFETCH(bool, answers);

    m_fake->setAnswer("192.168.1.10", FakeIcmpService::reply());
    RecordingScanView view;
    view.edit1 = target.toStdString();
    view.chosts = hostCount;
    TScanController controller(view);

    controller.Button1Click();
    // A single host is created in slot 1 and then announced at level 5; there is no start loop, so
    // there are no processing calls.
    const std::string create = "Thread create 1 per " + target.toStdString();
    QCOMPARE(view.log.at(0).text, create);
    QCOMPARE(view.log.at(1).text, std::string("pinging single host"));
    QCOMPARE(view.log.at(1).level, 5);
    QCOMPARE(view.processCalls, 0);
    waitForWorkers(controller);

    QCOMPARE(controller.StartedCount, 1);
    QCOMPARE(controller.FinishedCount(), 1);
    // The first gauge's maximum follows the host count even when only one host is pinged.
    QCOMPARE(view.gauge1Max, int(hostCount));
    QCOMPARE(view.gauge2, 1);
    const std::string result = target.toStdString() + (answers ? ";  ( 2/2 )" : ";  ( 0/2 )");
    QCOMPARE(view.count(result), 1);
    QCOMPARE(view.count("TERMINATE " + result), 1);
    // The end line joins the target and the result line with ":".
    QCOMPARE(view.count("TERMINATED : " + target.toStdString() + ":" + result), 1);
    for (const auto& line : view.log) {
        if (line.text.rfind("TERMINATE", 0) == 0)
            QCOMPARE(line.level, 0);
    }
    if (hostCount == 1.0) {
        QVERIFY2(endsWithSummary(view, answers ? 1 : 0), tail(view).c_str());
        QVERIFY(view.idle());
    } else {
        // With host count 255 there is no summary. The stop stays enabled until Button2Click,
        // which makes the view idle but leaves RunDone false.
        QCOMPARE(view.countPrefix("click title"), 0);
        QVERIFY(view.stopEnabled);
        QVERIFY(!view.pingEnabled);
        controller.Button2Click();
        QVERIFY(view.idle());
        QVERIFY(!controller.RunDone);
    }
}

// Stopped after 20 workers: nothing more starts, every worker skips its
// second echo, and no summary follows.
void TestScanController::stopDuringTheLoop()
{
    m_fake->setDefaultAnswer(FakeIcmpService::noReply(60000));
    RecordingScanView view;
    view.edit1 = "192.168.0.0";
    TScanController controller(view);
    // onProcess gets the running number of processing calls; at the 20th, stop is pressed inside
    // the loop.
    view.onProcess = [&](int call) {
        if (call == 20)
            controller.Button2Click();
    };

    controller.Button1Click();
    // The loop still makes all 254 processing calls, but nothing starts after the stop.
    QCOMPARE(view.processCalls, 254);
    QCOMPARE(controller.StartedCount, 20);
    QCOMPARE(view.gauge1, 20);
    QVERIFY(view.idle());
    // Their echoes would wait a minute: the stop itself ends them.
    waitForWorkers(controller, 20000);

    for (int i = 1; i <= 20; ++i)
        QVERIFY(m_fake->requestsTo("192.168.0." + std::to_string(i)).size() <= 1);
    QCOMPARE(controller.FinishedCount(), 20);
    QCOMPARE(view.gauge2, 20);
    QCOMPARE(view.countPrefix("Thread create "), 20);
    QCOMPARE(view.countPrefix("click title"), 0);
    QVERIFY(!controller.RunDone);
    QCOMPARE(controller.RunsCompleted, 0);
}

// Stopped once all 40 are started: every worker, whether a slot still holds
// it or not, skips its remaining echo; every worker counts and the summary
// follows the last one.
void TestScanController::stopAfterTheLoop()
{
    m_fake->setDefaultAnswer(FakeIcmpService::noReply(60000));
    RecordingScanView view;
    view.edit1 = "10.0.0.0";
    view.chosts = 40;
    TScanController controller(view);

    controller.Button1Click();
    QCOMPARE(controller.StartedCount, 40);
    // Stop after the loop has started all 40 workers. Unlike a stop during the loop, the run still
    // completes, with a summary of 0 found.
    controller.Button2Click();
    QVERIFY(view.idle());
    waitForWorkers(controller, 20000);

    for (int i = 1; i <= 40; ++i)
        QVERIFY(m_fake->requestsTo("10.0.0." + std::to_string(i)).size() <= 1);
    QCOMPARE(controller.FinishedCount(), 40);
    QVERIFY2(endsWithSummary(view, 0), tail(view).c_str());
    QCOMPARE(controller.RunsCompleted, 1);
}

// Stop, then ping again while the old loop pauses: the new run goes at once
// and is a run like one started from idle. The stopped loop still pauses to
// its end but starts nothing more, and none of its workers' lines or counts
// reach the new run.
void TestScanController::pingAgainDuringTheStoppedLoopsPause()
{
    m_fake->setDefaultAnswer(FakeIcmpService::reply(64, 60000));
    m_fake->setAnswer("10.0.0.2", FakeIcmpService::reply());
    m_fake->setAnswer("10.0.0.1", FakeIcmpService::noReply());
    m_fake->setAnswer("10.0.0.3", FakeIcmpService::noReply());
    RecordingScanView view;
    view.edit1 = "192.168.0.0";
    TScanController controller(view);
    bool nested = false;
    view.onProcess = [&](int call) {
        // At the 5th call the test waits for five echoes in flight and then stops. At the 6th, the
        // second run starts inside the old loop's processing, and nested keeps it from being
        // started twice.
        if (call == 5) {
            QVERIFY(QTest::qWaitFor([&] { return m_fake->sendsInProgress() == 5; }, 10000));
            controller.Button2Click();
        } else if (call == 6 && !nested) {
            nested = true;
            view.edit1 = "10.0.0.0";
            view.chosts = 3;
            controller.Button1Click();
        }
    };

    controller.Button1Click();
    // Both runs cleared the log. The old loop went through all 254 processing calls, and the new
    // run added its 3.
    QCOMPARE(view.logClears, 2);
    QCOMPARE(view.processCalls, 254 + 3);
    QCOMPARE(controller.StartedCount, 3);
    QCOMPARE(view.gauge1Max, 3);
    QCOMPARE(view.log.at(0).text, std::string("10.0.0.1-10.0.0.3"));
    QCOMPARE(view.countPrefix("Thread create "), 3);
    // Hosts 6 to 254 of the stopped loop were never pinged.
    for (int i = 6; i <= 254; ++i)
        QVERIFY(m_fake->requestsTo("192.168.0." + std::to_string(i)).empty());
    waitForWorkers(controller, 20000);

    QVERIFY2(endsWithSummary(view, 1), tail(view).c_str());
    QCOMPARE(controller.FoundCount(), 1);
    QCOMPARE(controller.FinishedCount(), 3);
    QCOMPARE(view.gauge2, 3);
    QCOMPARE(controller.RunsCompleted, 1);
    QCOMPARE(view.countPrefix("TERMINATED : "), 3);
    // No line of the old run's hosts reaches the new log.
    QCOMPARE(view.countPrefix("192.168.0."), 0);
    QVERIFY(view.idle());
}

// The stop command ends every worker of the run at once, also those no slot
// holds any more and those waiting inside an echo: the wait is woken, the echo
// counts as unanswered, and every echo handle is closed.
void TestScanController::stopEndsEveryWorkerAtOnce_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<double>("hostCount");
    QTest::addColumn<int>("workers");
    QTest::newRow("40 hosts, more than the slots") << "10.0.0.0" << 40.0 << 40;
    QTest::newRow("single host that waits for stop") << "10.0.0.7" << 255.0 << 1;
}

void TestScanController::stopEndsEveryWorkerAtOnce()
{
    QFETCH(QString, target);
    QFETCH(double, hostCount);
    QFETCH(int, workers);
    // Every host would answer, a minute late.
    m_fake->setDefaultAnswer(FakeIcmpService::reply(64, 60000));
    RecordingScanView view;
    view.edit1 = target.toStdString();
    view.chosts = hostCount;
    TScanController controller(view);

    controller.Button1Click();
    // Waits until every worker has an echo in flight, each holding one handle.
    QVERIFY(QTest::qWaitFor([&] { return m_fake->sendsInProgress() == workers; }, 20000));
    QCOMPARE(m_fake->openHandles(), workers);
    QElapsedTimer sinceStop;
    sinceStop.start();
    controller.Button2Click();
    QTRY_COMPARE_WITH_TIMEOUT(m_fake->openHandles(), 0, 20000);
    // The time from the stop until the handles are closed is only printed; no bound is asserted.
    qInfo("all %d echo handles closed %lld ms after the stop", workers, static_cast<long long>(sinceStop.elapsed()));
    waitForWorkers(controller, 20000);

    // Each worker sent only its first echo.
    QCOMPARE(m_fake->sendCount(), workers);
    QCOMPARE(controller.FoundCount(), 0);
    QCOMPARE(controller.FinishedCount(), workers);
    QCOMPARE(static_cast<int>(view.textsAt(3).size()), 0);
    const std::vector<std::string> results = view.textsAt(2);
    int silent = 0;
    for (const std::string& text : results)
        silent += text.size() > 10 && text.compare(text.size() - 10, 10, ";  ( 0/2 )") == 0;
    QCOMPARE(silent, workers);
    QCOMPARE(m_beeps->count(), size_t(0));
    QVERIFY(view.idle());
}

// Workers of an earlier run that end after a new run has started, stopped or
// not, raise only their own run's counters and add nothing to the new run's
// log; they still end and are released.
void TestScanController::earlierRunsWorkersStayOutOfTheNewRun_data()
{
    QTest::addColumn<bool>("stopFirst");
    QTest::addColumn<int>("earlierDelayMs");
    // Stopped: the earlier workers are woken and report at once.
    QTest::newRow("stopped earlier run") << true << 60000;
    // Not stopped: the earlier hosts answer, late, while the new run waits.
    QTest::newRow("earlier hosts answering late") << false << 300;
}

void TestScanController::earlierRunsWorkersStayOutOfTheNewRun()
{
    QFETCH(bool, stopFirst);
    QFETCH(int, earlierDelayMs);
    // The earlier run's hosts answer after earlierDelayMs; the new run's 10.0.1.x hosts stay
    // silent for a minute.
    for (int i = 1; i <= 10; ++i)
        m_fake->setAnswer("10.0.0." + std::to_string(i), FakeIcmpService::reply(64, earlierDelayMs));
    m_fake->setDefaultAnswer(FakeIcmpService::noReply(60000));
    RecordingScanView view;
    // Sound is on, so the earlier run's beeps are recorded.
    view.noSound = false;
    view.edit1 = "10.0.0.0";
    view.chosts = 10;
    TScanController controller(view);

    controller.Button1Click();
    QVERIFY(QTest::qWaitFor([&] { return m_fake->sendsInProgress() == 10; }, 20000));
    if (stopFirst)
        controller.Button2Click();
    // Nothing of the earlier run is delivered before the new run starts: its
    // lines need the UI thread, which goes straight on to the next command.
    view.edit1 = "10.0.1.0";
    // The second run starts while the earlier run's ten workers are still waiting.
    controller.Button1Click();
    QCOMPARE(view.logClears, 2);
    // The ten earlier workers end; the ten new ones wait.
    QTRY_COMPARE_WITH_TIMEOUT(controller.LiveWorkerCount(), 10, 20000);
    QCOMPARE(controller.FinishedCount(), 0);
    QCOMPARE(controller.FoundCount(), 0);
    QCOMPARE(view.gauge2, 0);
    QCOMPARE(view.countPrefix("10.0.0."), 0);
    QCOMPARE(view.countPrefix("TERMINATE"), 0);
    QCOMPARE(view.count(summaryText(0)) + view.countPrefix("click title"), 0);
    QVERIFY(!controller.RunDone);
    // The earlier run's beeps took their pitch from its own count.
    if (!stopFirst) {
        // Reads the recorded pitches under the counter's own lock; ten found hosts give 440 to
        // 800, each once.
        std::lock_guard lock(m_beeps->mutex);
        std::multiset<uint32_t> pitches(m_beeps->frequencies.begin(), m_beeps->frequencies.end());
        QCOMPARE(pitches.size(), size_t(10));
        for (int found = 1; found <= 10; ++found)
            QCOMPARE(pitches.count(static_cast<uint32_t>(400 + 40 * found)), size_t(1));
    }

    // Stopping the new run ends its ten workers, and only their end lines are logged.
    controller.Button2Click();
    waitForWorkers(controller, 20000);
    QCOMPARE(controller.FinishedCount(), 10);
    QCOMPARE(view.countPrefix("TERMINATED : 10.0.1."), 10);
    QCOMPARE(view.countPrefix("TERMINATED : 10.0.0."), 0);
}

// A host typed with leading zeros is pinged at its plain address; its line
// shows it as typed and carries the address that was pinged.
void TestScanController::foundLineCarriesThePingedAddress()
{
    m_fake->setAnswer("10.0.0.1", FakeIcmpService::reply());
    RecordingScanView view;
    view.edit1 = "010.000.000.001";
    view.chosts = 1;
    TScanController controller(view);

    controller.Button1Click();
    waitForWorkers(controller);
    QCOMPARE(m_fake->requestsTo("10.0.0.1").size(), size_t(2));
    QCOMPARE(view.textsAt(3), std::vector<std::string> { "010.000.000.001" });
    for (const auto& line : view.log)
        QCOMPARE(line.address, line.level == 3 ? std::string("10.0.0.1") : std::string());
    QVERIFY2(endsWithSummary(view, 1), tail(view).c_str());
}

// The system refuses the beep's player thread: every found host is still
// reported and counted, and the run ends with its summary.
void TestScanController::beepThatCannotStartLosesNothing()
{
    m_fake->setDefaultAnswer(FakeIcmpService::reply());
    std::atomic<int> refused { 0 };
    // Replaces the hook set in init; each beep attempt throws, so five found hosts give five
    // refusals.
    platform::SetBeepHook([&](uint32_t, uint32_t) {
        ++refused;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    RecordingScanView view;
    view.noSound = false;
    view.edit1 = "10.0.0.0";
    view.chosts = 5;
    TScanController controller(view);

    controller.Button1Click();
    waitForWorkers(controller);
    QCOMPARE(refused.load(), 5);
    QCOMPARE(static_cast<int>(view.textsAt(3).size()), 5);
    int answered = 0;
    for (const std::string& text : view.textsAt(2))
        answered += text.size() > 10 && text.compare(text.size() - 10, 10, ";  ( 2/2 )") == 0;
    QCOMPARE(answered, 5);
    QCOMPARE(controller.FinishedCount(), 5);
    QVERIFY2(endsWithSummary(view, 5), tail(view).c_str());
    QVERIFY(view.idle());
}

void TestScanController::sixRunsThenClose()
{
    RecordingScanView view;
    view.edit1 = "10.0.0.0";
    view.chosts = 2;
    TScanController controller(view);

    // Each run starts from the "ping" caption; after the sixth completed run the caption reads
    // "close".
    for (int run = 1; run <= 6; ++run) {
        QCOMPARE(view.caption, std::string("ping"));
        controller.Button1Click();
        waitForWorkers(controller);
        QCOMPARE(controller.RunsCompleted, run);
    }
    QCOMPARE(view.caption, std::string("close"));
    QCOMPARE(view.shutdowns, 0);

    const int started = static_cast<int>(m_fake->requests().size());
    const int clears = view.labelClears;
    // The seventh press closes the view: the label is cleared once more, no log is cleared,
    // nothing is sent and no worker is left.
    controller.Button1Click();
    QCOMPARE(view.labelClears, clears + 1);
    QCOMPARE(view.shutdowns, 1);
    QCOMPARE(view.logClears, 6);
    QCOMPARE(controller.LiveWorkerCount(), 0);
    QCOMPARE(static_cast<int>(m_fake->requests().size()), started);
}

void TestScanController::settingsChangedDuringTheLoopAffectLaterWorkers()
{
    m_fake->setDefaultAnswer(FakeIcmpService::reply());
    RecordingScanView view;
    view.edit1 = "10.0.0.0";
    view.chosts = 10;
    view.noSound = false;
    // The timeout tag becomes the timeout of each echo request.
    view.timeoutTag = 500;
    TScanController controller(view);
    view.onProcess = [&](int call) {
        if (call == 4) {
            // Set during the 4th call, after worker 4 started, so hosts 1 to 4 keep 500 ms and
            // sound, and hosts 5 to 10 use 1234 ms and no sound: four beeps.
            view.timeoutTag = 1234;
            view.noSound = true;
        }
    };

    controller.Button1Click();
    waitForWorkers(controller);

    for (int i = 1; i <= 10; ++i) {
        const auto requests = m_fake->requestsTo("10.0.0." + std::to_string(i));
        QCOMPARE(requests.size(), size_t(2));
        for (const auto& request : requests)
            QCOMPARE(request.timeout, i <= 4 ? 500u : 1234u);
    }
    QCOMPARE(m_beeps->count(), size_t(4));
    QVERIFY2(endsWithSummary(view, 10), tail(view).c_str());
}

// Without ICMP every worker fails to build its component: the reason is
// logged once per run and the run still ends with its summary.
void TestScanController::creationFailureIsLoggedOncePerRun()
{
    m_fake->setCreateFails(true, EACCES);
    RecordingScanView view;
    view.edit1 = "10.0.0.0";
    view.chosts = 10;
    TScanController controller(view);

    for (int run = 1; run <= 2; ++run) {
        controller.Button1Click();
        waitForWorkers(controller);
        // The log is cleared at each run, so the reason appears once per run although all ten
        // workers fail.
        const auto failures = view.countPrefix("Unable to get ping handle");
        QCOMPARE(failures, 1);
        int silent = 0;
        for (const std::string& text : view.textsAt(2))
            silent += text.size() > 10 && text.compare(text.size() - 10, 10, ";  ( 0/2 )") == 0;
        QCOMPARE(silent, 10);
        QVERIFY2(endsWithSummary(view, 0), tail(view).c_str());
        QCOMPARE(controller.RunsCompleted, run);
    }
}

void TestScanController::ipv6Targets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("problem"); // the one line of a run that cannot start, empty when it starts
    QTest::addColumn<bool>("linkSweep");
    // "Unknown interface x" is 19 characters, so this keeps the interface list that follows it.
    const QString interfaces = QString::fromStdString(platform::UnknownInterfaceText("x")).mid(19);
    QTest::newRow("group on a link") << QStringLiteral("ff02::1%lo") << QString() << true;
    QTest::newRow("group, unknown link") << QStringLiteral("ff02::1%eth9")
                                         << "Unknown interface eth9" + interfaces << false;
    QTest::newRow("group without link") << QStringLiteral("ff02::1") << "No interface given" + interfaces << false;
    QTest::newRow("link-local without link") << QStringLiteral("fe80::1") << "No interface given" + interfaces
                                             << false;
    QTest::newRow("link-local on a link") << QStringLiteral("fe80::1%lo") << QString() << false;
    QTest::newRow("global") << QStringLiteral("2001:db8::7") << QString() << false;
    QTest::newRow("IPv4 network") << QStringLiteral("10.0.0.0") << QString() << false;
    QTest::newRow("name") << QStringLiteral("eth9.lan") << QString() << false;
}

// A run that cannot send anything ends at once with one line; a link group is
// one worker, the gauges one host, whatever the host count.
void TestScanController::ipv6Targets()
{
    QFETCH(QString, target);
    QFETCH(QString, problem);
    QFETCH(bool, linkSweep);
    QCOMPARE(TScanController::IsLinkGroup(target.toStdString()), linkSweep);
    QCOMPARE(QString::fromStdString(TScanController::TargetProblem(target.toStdString())), problem);
    // Targets that start normally and are not link groups only get the two static checks here.
    if (!linkSweep && problem.isEmpty())
        return;

    m_fake->setGroupRepliers("ff02::1", { { "fe80::1", "fe80::2" } });
    RecordingScanView view;
    view.edit1 = target.toStdString();
    view.chosts = 200;
    TScanController controller(view);
    controller.Button1Click();
    if (!problem.isEmpty()) {
        // A run that cannot start logs only its problem, starts no worker and is done and idle at
        // once.
        QCOMPARE(view.log.size(), size_t(1));
        QCOMPARE(QString::fromStdString(view.log.front().text), problem);
        QCOMPARE(controller.StartedCount, 0);
        QVERIFY(controller.RunDone);
        QVERIFY(view.idle());
        return;
    }
    waitForWorkers(controller);
    // A link group is one worker, so both gauges run to 1 although the host count is 200.
    QCOMPARE(view.gauge1Max, 1);
    QCOMPARE(view.gauge2Max, 1);
    QCOMPARE(view.gauge2, 1);
    QCOMPARE(view.count("pinging every host on lo"), 1);
    // Each replier is reported with the "%lo" scope of the link.
    QCOMPARE(view.textsAt(3), (std::vector<std::string> { "fe80::1%lo", "fe80::2%lo" }));
    QCOMPARE(view.count("2 hosts found"), 1);
    QVERIFY(view.idle());
}

QTEST_GUILESS_MAIN(TestScanController)
#include "tst_scancontroller.moc"
