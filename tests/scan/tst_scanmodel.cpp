// Random click sequences against the scan controller with its real workers,
// over a scripted echo service. A sequence is a random mix of pings (a class-C
// network with a random host count, or a single host), stops, changes of the
// timeout and of the no-sound option, and at most one close (always last), with
// random pauses between them. Clicks that land while the spawning loop pauses
// are made from inside that loop's message processing, as a person's clicks
// would be. A click on a disabled button does nothing.
//
// A model of the runs checks, as every line arrives and after every step:
//  - a run's log holds only its own workers' lines, each host's at most once,
//    and replies that fit the host's script (all of them unless stopped);
//  - the summary comes once, after all of the run's result lines, and counts
//    the hosts of the run that answered at least once; a single host with a
//    host count above one never reaches it (it waits for stop);
//  - ping and stop: exactly one enabled, idle exactly when no run is in
//    progress; ping reads "close" from the sixth summary on;
//  - the gauges stay within their maximum and show the run's own counts;
//  - no worker starts after stop;
// and at the end: every worker released, its echo handle closed, its echoes
// sent to its own host with the timeout it was given, beeps only with sound
// on; after a close no line reaches the window and the workers end within
// their remaining echoes. A click on ping reading "close" shuts the program
// down: the sequence takes it as its close and drops the actions after it.
//
// On a failure the test prints the seed and the shortest failing sequence it
// finds by dropping one action at a time, with the command that replays it.
//
// Environment:
//   SONDRIX_MODEL_SECONDS=n    new random sequences for n seconds, with totals
//   SONDRIX_MODEL_SEED=s       only the sequence of seed s
//   SONDRIX_MODEL_REPLAY='...' only this sequence (as printed on a failure)
//   SONDRIX_MODEL_REPEAT=k     run each sequence k times (default 1)
//   SONDRIX_MODEL_SHRINK_SECONDS=n   time allowed for shrinking (default 120)
//   SONDRIX_MODEL_VERBOSE=1    print every sequence with its figures
#include "platform/Beep.h"
#include "platform/Sockets.h"
#include "platform/Thread.h"
#include "scan/ScanController.h"
#include "tests/scan/RecordingScanView.h"
#include "tests/support/FakeIcmpService.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// ---------------------------------------------------------------------------
// The scripted network. Both class-C networks share one plan, by the host's
// last octet: 0 and 4 (mod 5) answer at once, 1 answers after a delay shorter
// than any timeout used here, 2 answers only its first echo (even octets) or
// only its second (odd octets), 3 is silent (each echo waits its timeout).
// Every other address is silent, and no name resolves.

constexpr char kUnresolvable[] = "no-such-host.invalid";
const char* const kNetworks[] = { "10.0.0.0", "10.0.1.0" };
const char* const kSingleHosts[] = { "10.0.0.5", "10.0.0.6", "10.0.0.7", "10.0.1.12", "10.0.1.8", kUnresolvable };
const int32_t kTimeouts[] = { 120, 250, 500 };
constexpr int32_t kInitialTimeout = 250;

enum class Role { Immediate, Delayed, FirstOnly, SecondOnly, Silent, Unresolvable };

int lastOctet(const std::string& host)
{
    const size_t dot = host.rfind('.');
    return dot == std::string::npos ? -1 : std::atoi(host.c_str() + dot + 1);
}

Role roleOf(const std::string& host)
{
    if (host == kUnresolvable)
        return Role::Unresolvable;
    const int octet = lastOctet(host);
    if (octet < 1 || octet > 254 || (!startsWith(host, "10.0.0.") && !startsWith(host, "10.0.1.")))
        return Role::Silent;
    switch (octet % 5) {
    case 1:
        return Role::Delayed;
    case 2:
        return octet % 2 == 0 ? Role::FirstOnly : Role::SecondOnly;
    case 3:
        return Role::Silent;
    default:
        return Role::Immediate;
    }
}

int delayOf(const std::string& host)
{
    return 10 + lastOctet(host) * 37 % 90; // 10..99 ms, below every timeout
}

// Replies a worker gets from the host when nothing stops it.
int repliesOf(Role role)
{
    switch (role) {
    case Role::Immediate:
    case Role::Delayed:
        return 2;
    case Role::FirstOnly:
    case Role::SecondOnly:
        return 1;
    default:
        return 0;
    }
}

void scriptNetwork(FakeIcmpService& fake)
{
    // Later than any timeout: the echo waits its whole timeout, then times out.
    const FakeIcmpService::Answer silent = FakeIcmpService::reply(64, 24 * 3600 * 1000);
    fake.setDefaultAnswer(silent);
    for (const char* network : kNetworks) {
        const std::string base = std::string(network, std::strlen(network) - 2);
        for (int octet = 1; octet <= 254; ++octet) {
            const std::string host = base + "." + std::to_string(octet);
            switch (roleOf(host)) {
            case Role::Immediate:
                fake.setAnswer(host, FakeIcmpService::reply());
                break;
            case Role::Delayed:
                fake.setAnswer(host, FakeIcmpService::reply(64, delayOf(host)));
                break;
            case Role::FirstOnly:
                fake.setAnswers(host, { FakeIcmpService::reply(), silent });
                break;
            case Role::SecondOnly:
                fake.setAnswers(host, { silent, FakeIcmpService::reply(64, delayOf(host)) });
                break;
            default:
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Actions and their text form ("wait:what", separated by blanks):
//   120:ping=10.0.0.0/37  40:stop  0:timeout=250  10:nosound=0  300:close

struct Action
{
    enum class Kind { Ping, Stop, Timeout, NoSound, Close };
    Kind kind = Kind::Stop;
    int waitMs = 0; // after the previous action
    std::string target; // Ping: the address field
    int hostCount = 1; // Ping: the host count field
    int value = 0; // Timeout: ms; NoSound: 0 or 1
};

std::string toText(const Action& a)
{
    const std::string wait = std::to_string(a.waitMs) + ":";
    switch (a.kind) {
    case Action::Kind::Ping:
        return wait + "ping=" + a.target + "/" + std::to_string(a.hostCount);
    case Action::Kind::Stop:
        return wait + "stop";
    case Action::Kind::Timeout:
        return wait + "timeout=" + std::to_string(a.value);
    case Action::Kind::NoSound:
        return wait + "nosound=" + std::to_string(a.value);
    case Action::Kind::Close:
        return wait + "close";
    }
    return wait;
}

std::string toText(const std::vector<Action>& actions)
{
    std::string text;
    for (const Action& a : actions)
        text += (text.empty() ? "" : " ") + toText(a);
    return text;
}

std::optional<int> parseInt(const std::string& text)
{
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return std::nullopt;
    return std::atoi(text.c_str());
}

std::optional<std::vector<Action>> parseActions(const std::string& text)
{
    std::vector<Action> actions;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        const size_t colon = word.find(':');
        if (colon == std::string::npos)
            return std::nullopt;
        const auto wait = parseInt(word.substr(0, colon));
        const std::string what = word.substr(colon + 1);
        if (!wait)
            return std::nullopt;
        Action a;
        a.waitMs = *wait;
        std::optional<int> value = 0;
        if (what == "stop") {
            a.kind = Action::Kind::Stop;
        } else if (what == "close") {
            a.kind = Action::Kind::Close;
        } else if (startsWith(what, "ping=") && what.rfind('/') > 5) {
            a.kind = Action::Kind::Ping;
            const size_t slash = what.rfind('/');
            a.target = what.substr(5, slash - 5);
            value = parseInt(what.substr(slash + 1));
            a.hostCount = value.value_or(0);
        } else if (startsWith(what, "timeout=")) {
            a.kind = Action::Kind::Timeout;
            value = parseInt(what.substr(8));
            a.value = value.value_or(0);
        } else if (startsWith(what, "nosound=")) {
            a.kind = Action::Kind::NoSound;
            value = parseInt(what.substr(8));
            a.value = value.value_or(0);
        } else {
            return std::nullopt;
        }
        if (!value)
            return std::nullopt;
        actions.push_back(a);
    }
    return actions;
}

// Three kinds of sequence: quick clicks that land inside spawning loops and
// while workers run; a mix; and patient ones of short runs left to finish,
// which reach the sixth summary (and ping turning into close) now and then.
// Runs are mostly short, sometimes a whole network.
std::vector<Action> generate(uint64_t seed)
{
    std::mt19937_64 rng(seed);
    const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    enum { Quick, Mixed, Patient };
    const int style = uniform(0, 2);
    std::vector<Action> actions;
    const int length = style == Patient ? uniform(8, 12) : uniform(3, 12);
    for (int i = 0; i < length; ++i) {
        Action a;
        const int pause = uniform(0, 99);
        if (style == Quick)
            a.waitMs = pause < 70 ? uniform(0, 30) : uniform(30, 300);
        else if (style == Mixed)
            a.waitMs = pause < 35 ? uniform(0, 30) : pause < 85 ? uniform(30, 300) : uniform(300, 1200);
        else
            a.waitMs = pause < 15 ? uniform(0, 100) : uniform(150, 900);
        // Percentages of class-C pings, single-host pings, stops, timeouts; the rest no-sound.
        static const int weights[3][4] = { { 30, 12, 34, 12 }, { 34, 14, 28, 12 }, { 50, 20, 10, 10 } };
        const int* w = weights[style];
        // Mostly a stop lands inside the spawning loop of a class-C
        // ping, and a quick ping follows a stop: the moment the stopped loop
        // may still be pausing.
        const Action* previous = actions.empty() ? nullptr : &actions.back();
        const bool afterClassC = previous && previous->kind == Action::Kind::Ping && previous->target.size() > 2
            && previous->target.compare(previous->target.size() - 2, 2, ".0") == 0;
        const bool afterStop = previous && previous->kind == Action::Kind::Stop;
        int kind = uniform(0, 99);
        if (style != Patient && afterClassC && uniform(0, 2) != 0) {
            a.waitMs = uniform(0, std::min(10 * previous->hostCount, 400));
            kind = w[0] + w[1];
        } else if (style != Patient && afterStop && uniform(0, 2) != 0) {
            a.waitMs = uniform(0, 40);
            kind = uniform(0, w[0] + w[1] - 1);
        }
        if (kind < w[0]) {
            a.kind = Action::Kind::Ping;
            a.target = kNetworks[uniform(0, 1)];
            if (style == Patient)
                a.hostCount = uniform(1, 12);
            else
                a.hostCount = uniform(0, 99) < 8 ? uniform(200, 255) : uniform(1, 40);
        } else if (kind < w[0] + w[1]) {
            a.kind = Action::Kind::Ping;
            a.target = kSingleHosts[uniform(0, static_cast<int>(std::size(kSingleHosts)) - 1)];
            a.hostCount = uniform(0, 99) < (style == Patient ? 80 : 50) ? 1 : uniform(2, 255);
        } else if (kind < w[0] + w[1] + w[2]) {
            a.kind = Action::Kind::Stop;
        } else if (kind < w[0] + w[1] + w[2] + w[3]) {
            a.kind = Action::Kind::Timeout;
            a.value = kTimeouts[uniform(0, static_cast<int>(std::size(kTimeouts)) - 1)];
        } else {
            a.kind = Action::Kind::NoSound;
            a.value = uniform(0, 1);
        }
        actions.push_back(a);
    }
    if (uniform(0, 99) < 40) {
        Action close;
        close.kind = Action::Kind::Close;
        close.waitMs = uniform(0, 99) < 50 ? uniform(0, 30) : uniform(30, 600);
        actions.push_back(close);
    }
    return actions;
}

// ---------------------------------------------------------------------------
// Log line shapes.

bool parseResultLine(const std::string& text, std::string& host, int& replies)
{
    // "%s;  ( %d/%d )" with 2 echoes planned.
    const size_t at = text.rfind(";  ( ");
    if (at == std::string::npos || text.size() != at + 5 + 5 || text.compare(at + 6, 4, "/2 )") != 0)
        return false;
    const char digit = text[at + 5];
    if (digit < '0' || digit > '2')
        return false;
    host = text.substr(0, at);
    replies = digit - '0';
    return true;
}

bool parseCreateLine(const std::string& text, int& slot, std::string& host)
{
    static const std::string prefix = "Thread create ";
    if (!startsWith(text, prefix))
        return false;
    const size_t per = text.find(" per ", prefix.size());
    if (per == std::string::npos)
        return false;
    const auto number = parseInt(text.substr(prefix.size(), per - prefix.size()));
    if (!number)
        return false;
    slot = *number;
    host = text.substr(per + 5);
    return true;
}

bool parseSummaryLine(const std::string& text, int& found)
{
    static const std::string suffix = " hosts found";
    if (text.size() <= suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const auto number = parseInt(text.substr(0, text.size() - suffix.size()));
    if (!number)
        return false;
    found = *number;
    return true;
}

std::atomic<int> g_beeps { 0 };

// ---------------------------------------------------------------------------
// One run as the model sees it: what was asked, and the run's own log.

struct Run
{
    std::string target;
    int hostCount = 0;
    bool classC = false;
    std::string base;
    int max = 0; // both gauges' maximum
    bool logged = false; // its log has been started
    std::vector<RecordingScanView::Line> log;
    int creates = 0;
    std::set<std::string> created, executed, found;
    std::map<std::string, int> results; // host: replies
    bool stopped = false;
    bool cutShort = false; // stopped or closed: its workers may skip echoes
    bool blankPending = false; // an empty level-5 line that only the summary may follow
    bool summary = false;
    int afterSummary = 0; // lines of the summary still to come

    // Reaches its summary when nothing stops it.
    bool completes() const { return classC || hostCount == 1; }
    int answered() const
    {
        return static_cast<int>(
            std::count_if(results.begin(), results.end(), [](const auto& r) { return r.second > 0; }));
    }
};

struct Outcome
{
    std::string failure;
    int performed = 0;
    int ignored = 0; // clicks on a disabled button
    int runs = 0;
    int summaries = 0;
    int workers = 0;
    int pingsInLoop = 0; // pings made while a spawning loop paused
    bool reachedClose = false; // ping turned into close
    bool closedByPing = false;
};

class Sequence;

// The window stand-in, reporting every change to the model.
class ModelView : public RecordingScanView
{
public:
    explicit ModelView(Sequence& model);

    int32_t gauge1Raw = 0; // as set, before the gauge clamps it
    int32_t gauge2Raw = 0;
    bool controllerGone = false;

    void AddLog(const std::string& text, int32_t level) override;
    void AddFoundHostLog(const std::string& text, int32_t level, const THostRecord& host) override;
    void ClearLog() override;
    void SetGauge1Progress(int32_t value) override;
    void SetGauge2Progress(int32_t value) override;
    void Shutdown() override;

private:
    Sequence& m_model;
};

class Sequence
{
public:
    Sequence(FakeIcmpService& fake, std::vector<Action> actions)
        : m_fake(fake)
        , m_actions(std::move(actions))
        , m_view(*this)
    {
    }

    Outcome run();

    // From the view.
    // address: the pinged address of a found host's line, else empty.
    void lineAdded(const std::string& text, int32_t level, const std::string& address);
    void logCleared();
    void gaugeSet(int gauge, int32_t value);
    void loopTick();
    void shutdownAsked();

    // Worker threads were still running when the sequence ended: later ones
    // cannot start clean.
    bool leftThreads = false;

private:
    bool due() const
    {
        return m_next < m_actions.size()
            && Clock::now() >= m_lastAction + std::chrono::milliseconds(m_actions[m_next].waitMs);
    }
    bool active() const { return !m_failed && !m_closed; }
    Run* current() { return m_currentRun < 0 ? nullptr : &m_runs[static_cast<size_t>(m_currentRun)]; }
    void performNext();
    void closeCross();
    void check(const std::string& where);
    void checkLine(Run& run, const std::string& text, int32_t level, const std::string& address);
    void windDown();
    void finalChecks();
    void checkEchoes();
    void tearDown();
    void fail(const std::string& message);

    FakeIcmpService& m_fake;
    std::vector<Action> m_actions;
    ModelView m_view;
    std::unique_ptr<TScanController> m_controller;
    size_t m_next = 0;
    std::string m_lastActionText = "(none yet)";
    Clock::time_point m_lastAction; // when the last action was due
    std::vector<Run> m_runs;
    int m_currentRun = -1;
    int m_summaries = 0;
    int m_totalCreates = 0;
    int m_loopDepth = 0; // ping commands on the stack
    int32_t m_maxTimeout = kInitialTimeout;
    // Workers started per host, with the timeouts they were given.
    struct Started
    {
        int workers = 0;
        std::set<int32_t> timeouts;
    };
    std::map<std::string, Started> m_started;
    int m_loudWorkers = 0; // started with sound on, to a host that can answer
    bool m_closed = false;
    bool m_expectShutdown = false;
    bool m_failed = false;
    long long m_progress = 0; // lines and gauge changes so far
    Outcome m_outcome;
};

ModelView::ModelView(Sequence& model)
    : m_model(model)
{
    realSleep = true;
    timeoutTag = kInitialTimeout;
    noSound = true;
    onProcess = [this](int) { m_model.loopTick(); };
}

void ModelView::AddLog(const std::string& text, int32_t level)
{
    RecordingScanView::AddLog(text, level);
    m_model.lineAdded(text, level, {});
}

void ModelView::AddFoundHostLog(const std::string& text, int32_t level, const THostRecord& host)
{
    RecordingScanView::AddFoundHostLog(text, level, host);
    m_model.lineAdded(text, level, host.Ip);
}

void ModelView::ClearLog()
{
    RecordingScanView::ClearLog();
    m_model.logCleared();
}

void ModelView::SetGauge1Progress(int32_t value)
{
    gauge1Raw = value;
    RecordingScanView::SetGauge1Progress(value);
    m_model.gaugeSet(1, value);
}

void ModelView::SetGauge2Progress(int32_t value)
{
    gauge2Raw = value;
    RecordingScanView::SetGauge2Progress(value);
    m_model.gaugeSet(2, value);
}

void ModelView::Shutdown()
{
    RecordingScanView::Shutdown();
    m_model.shutdownAsked();
}

void Sequence::fail(const std::string& message)
{
    if (m_failed)
        return;
    m_failed = true;
    std::string text = message + "\n    last action: " + m_lastActionText;
    if (const Run* run = current()) {
        text += "\n    run " + std::to_string(m_currentRun + 1) + " (" + run->target + ", host count "
            + std::to_string(run->hostCount) + (run->stopped ? ", stopped" : "") + "), its log ends:";
        const size_t from = run->log.size() > 16 ? run->log.size() - 16 : 0;
        for (size_t i = from; i < run->log.size(); ++i)
            text += "\n      " + std::to_string(run->log[i].level) + " " + run->log[i].text;
    }
    m_outcome.failure = text;
    // Unwind every spawning loop on the stack at once.
    if (m_controller)
        m_controller->StopFlag = true;
    m_view.closed = true;
}

Outcome Sequence::run()
{
    m_fake.reset();
    scriptNetwork(m_fake);
    g_beeps.store(0);
    m_controller = std::make_unique<TScanController>(m_view);
    m_lastAction = Clock::now();
    while (m_next < m_actions.size() && active()) {
        if (due()) {
            performNext();
        } else {
            QTest::qWait(1);
            check("between actions");
        }
    }
    if (active())
        windDown();
    tearDown();
    m_outcome.runs = static_cast<int>(m_runs.size());
    m_outcome.summaries = m_summaries;
    m_outcome.workers = m_totalCreates;
    m_outcome.reachedClose = m_summaries >= 6;
    return m_outcome;
}

void Sequence::loopTick()
{
    if (!active() || m_view.controllerGone)
        return;
    check("in a spawning loop");
    while (active() && due())
        performNext();
}

void Sequence::performNext()
{
    const Action action = m_actions[m_next];
    m_lastActionText = "#" + std::to_string(m_next + 1) + " " + toText(action);
    ++m_next;
    // The clicks keep their own schedule: those that come due while the UI is
    // busy (a spawning loop's pause) are handled together, at its next
    // message processing, as queued clicks would be.
    m_lastAction += std::chrono::milliseconds(action.waitMs);
    switch (action.kind) {
    case Action::Kind::Ping: {
        if (!m_view.pingEnabled) {
            ++m_outcome.ignored;
            m_lastActionText += " (ping disabled)";
            return;
        }
        ++m_outcome.performed;
        if (m_view.caption == "close") {
            // From the sixth completed run on, ping is the close command.
            m_expectShutdown = true;
            m_outcome.closedByPing = true;
            m_controller->Button1Click();
            if (!m_closed)
                fail("ping reading \"close\" did not shut the program down");
            break;
        }
        if (m_loopDepth > 0)
            ++m_outcome.pingsInLoop;
        Run run;
        run.target = action.target;
        run.hostCount = action.hostCount;
        const size_t length = run.target.size();
        run.classC = length >= 2 && run.target.compare(length - 2, 2, ".0") == 0;
        run.base = run.classC ? run.target.substr(0, length - 2) : std::string();
        run.max = run.classC && run.hostCount == 255 ? 254 : run.hostCount;
        m_runs.push_back(run);
        const size_t index = m_runs.size() - 1;
        m_view.edit1 = action.target;
        m_view.chosts = action.hostCount;
        ++m_loopDepth;
        m_controller->Button1Click();
        --m_loopDepth;
        if (!m_runs[index].logged)
            fail("ping did not start a run");
        break;
    }
    case Action::Kind::Stop:
        if (!m_view.stopEnabled) {
            ++m_outcome.ignored;
            m_lastActionText += " (stop disabled)";
            return;
        }
        ++m_outcome.performed;
        if (Run* run = current())
            run->stopped = run->cutShort = true;
        m_controller->Button2Click();
        break;
    case Action::Kind::Timeout:
        ++m_outcome.performed;
        m_view.timeoutTag = action.value;
        m_maxTimeout = std::max(m_maxTimeout, action.value);
        break;
    case Action::Kind::NoSound:
        ++m_outcome.performed;
        m_view.noSound = action.value != 0;
        break;
    case Action::Kind::Close:
        ++m_outcome.performed;
        closeCross();
        break;
    }
    check("after " + m_lastActionText);
}

// The close cross: "shutting down", the stop flag, and the window closes; the
// main routine then destroys the controller once no command is on the stack.
void Sequence::closeCross()
{
    m_closed = true;
    m_view.AddLog("shutting down", 5);
    m_controller->StopFlag = true;
    m_view.closed = true;
    if (Run* run = current())
        run->cutShort = true;
}

void Sequence::shutdownAsked()
{
    if (!m_expectShutdown)
        fail("the controller shut the program down unasked");
    closeCross();
}

void Sequence::logCleared()
{
    ++m_progress;
    if (m_failed)
        return;
    if (m_runs.empty() || m_runs.back().logged) {
        fail("the log was cleared outside a ping command");
        return;
    }
    m_runs.back().logged = true;
    m_currentRun = static_cast<int>(m_runs.size()) - 1;
}

void Sequence::lineAdded(const std::string& text, int32_t level, const std::string& address)
{
    ++m_progress;
    if (m_view.controllerGone) {
        fail("a line reached the window after the controller was destroyed: " + text);
        return;
    }
    if (m_failed)
        return;
    Run* run = current();
    if (!run) {
        if (!(m_closed && level == 5 && text == "shutting down"))
            fail("a line before the first run: \"" + text + "\"");
        return;
    }
    run->log.push_back({ text, level, address });
    checkLine(*run, text, level, address);
}

// Every line of a run's log, as it arrives.
void Sequence::checkLine(Run& run, const std::string& text, int32_t level, const std::string& address)
{
    const size_t index = run.log.size() - 1;
    const std::string quoted = "\"" + text + "\" (level " + std::to_string(level) + ")";
    int summaryCount = 0;
    const bool isSummary = level == 5 && parseSummaryLine(text, summaryCount);
    if (run.blankPending && !isSummary)
        return fail("an empty line not followed by the summary, but by " + quoted);
    if (run.afterSummary > 0) {
        const char* expected = run.afterSummary == 2 ? "click title to copy" : "results to clipboard";
        if (text != expected || level != 2)
            return fail("the summary is followed by " + quoted + ", not \"" + expected + "\"");
        --run.afterSummary;
        return;
    }

    std::string host;
    int slot = 0;
    int replies = 0;
    if (level == 0 && parseCreateLine(text, slot, host)) {
        if (run.stopped)
            return fail("a worker started after stop: " + quoted);
        if (run.summary)
            return fail("a worker started after the summary: " + quoted);
        if (run.classC) {
            const int i = run.creates + 1;
            const std::string expected
                = "Thread create " + std::to_string(i % 30) + " per " + run.base + "." + std::to_string(i);
            if (i > run.max || text != expected)
                return fail("worker " + std::to_string(i) + " of " + std::to_string(run.max) + " started as " + quoted);
            if (i == 1 && index != 3)
                return fail("the first worker started after " + std::to_string(index)
                    + " lines, not after the 3 of the heading");
        } else if (run.creates > 0 || slot != 1 || host != run.target || index != 0) {
            return fail("a single-host run started " + quoted);
        }
        ++run.creates;
        ++m_totalCreates;
        ++m_started[host].workers;
        m_started[host].timeouts.insert(m_view.timeoutTag);
        if (!m_view.noSound && repliesOf(roleOf(host)) > 0)
            ++m_loudWorkers;
        run.created.insert(host);
        return;
    }
    if (level == 0 && startsWith(text, "Thread execute: ")) {
        host = text.substr(16);
        if (!run.created.count(host))
            return fail("a worker line of a host this run did not start: " + quoted);
        if (!run.executed.insert(host).second)
            return fail("a host line twice in one run's log: " + quoted);
        if (run.results.count(host) || run.summary)
            return fail("a worker's first line after its result or the summary: " + quoted);
        return;
    }
    if (level == 3) {
        host = text;
        if (!run.created.count(host))
            return fail("a found host this run did not start: " + quoted);
        if (!run.found.insert(host).second)
            return fail("a host line twice in one run's log: " + quoted);
        if (run.results.count(host) || run.summary)
            return fail("a found host after its result line or the summary: " + quoted);
        // Every scripted host is typed as a plain dotted address.
        if (address != host)
            return fail("a found host's line carries the pinged address \"" + address + "\": " + quoted);
        return;
    }
    if (level == 2 && parseResultLine(text, host, replies)) {
        if (!run.created.count(host))
            return fail("a result line of a host this run did not start: " + quoted);
        if (run.results.count(host))
            return fail("a host line twice in one run's log: " + quoted);
        if (run.summary)
            return fail("a result line after the run's summary: " + quoted);
        const int planned = repliesOf(roleOf(host));
        if (replies > planned || (!run.cutShort && replies != planned))
            return fail("the host answers " + std::to_string(planned) + " of 2 echoes, the run that was "
                + (run.cutShort ? "" : "not ") + "stopped logged " + quoted);
        if ((replies > 0) != (run.found.count(host) > 0))
            return fail("the found line and the result line disagree: " + quoted);
        run.results[host] = replies;
        return;
    }
    if (level == 0 && startsWith(text, "TERMINATE ")) {
        if (!parseResultLine(text.substr(10), host, replies))
            return fail("a malformed end line " + quoted);
        return;
    }
    if (level == 0 && startsWith(text, "TERMINATED : ")) {
        const std::string rest = text.substr(13);
        const size_t colon = rest.find(':');
        std::string resultHost;
        if (colon == std::string::npos || !parseResultLine(rest.substr(colon + 1), resultHost, replies)
            || rest.substr(0, colon) != resultHost)
            return fail("a malformed end line " + quoted);
        return;
    }
    if (isSummary) {
        run.blankPending = false;
        if (run.summary)
            return fail("a second summary in one run's log: " + quoted);
        if (index == 0 || run.log[index - 1].text != "" || run.log[index - 1].level != 5)
            return fail("the summary without its empty line: " + quoted);
        if (!run.completes())
            return fail("a single-host run with host count " + std::to_string(run.hostCount) + " reached a summary");
        if (run.creates != run.max || static_cast<int>(run.results.size()) != run.max)
            return fail("the summary after " + std::to_string(run.results.size()) + " result lines of "
                + std::to_string(run.creates) + " workers started, " + std::to_string(run.max) + " planned");
        if (summaryCount != run.answered())
            return fail("the summary " + quoted + " counts other than the " + std::to_string(run.answered())
                + " hosts that answered in the run's log");
        run.summary = true;
        run.afterSummary = 2;
        ++m_summaries;
        return;
    }
    if (level == 5) {
        if (text.empty() && !(run.classC && index == 2)) {
            run.blankPending = true;
            return;
        }
        if (run.classC && index == 0 && text == run.base + ".1-" + run.base + "." + std::to_string(run.max))
            return;
        if (run.classC && index == 1 && text == "attempting " + std::to_string(run.max) + " pings")
            return;
        if (run.classC && index == 2 && text.empty())
            return;
        if (!run.classC && index == 1 && text == "pinging single host")
            return;
        if (m_closed && text == "shutting down")
            return;
    }
    fail("an unexpected line " + quoted);
}

void Sequence::gaugeSet(int gauge, int32_t value)
{
    ++m_progress;
    if (m_failed || m_view.controllerGone)
        return;
    const int32_t max = gauge == 1 ? m_view.gauge1Max : m_view.gauge2Max;
    const std::string what = std::string(gauge == 1 ? "started" : "finished") + " gauge set to " + std::to_string(value)
        + " of " + std::to_string(max);
    if (value < 0 || value > max)
        return fail("the " + what);
    const Run* run = current();
    if (!run)
        return fail("the " + what + " before the first run");
    if (gauge == 1 && value > run->creates + 1)
        return fail("the " + what + " after " + std::to_string(run->creates) + " workers started");
    if (gauge == 2 && value > static_cast<int>(run->results.size()))
        return fail("the " + what + " with " + std::to_string(run->results.size()) + " result lines in the run's log");
}

// Buttons, caption and gauges after a step.
void Sequence::check(const std::string& where)
{
    if (m_failed || m_view.controllerGone)
        return;
    if (m_view.pingEnabled == m_view.stopEnabled)
        return fail(
            std::string("ping and stop both ") + (m_view.pingEnabled ? "enabled" : "disabled") + " [" + where + "]");
    const Run* run = current();
    const bool running = run && !run->stopped && !run->summary;
    if (running == m_view.pingEnabled)
        return fail(
            std::string(running ? "ping enabled while a run is in progress" : "ping disabled with no run in progress")
            + " [" + where + "]");
    const std::string caption = m_summaries >= 6 ? "close" : "ping";
    if (m_view.caption != caption)
        return fail(
            "ping reads [" + m_view.caption + "] after " + std::to_string(m_summaries) + " summaries [" + where + "]");
    if (!run)
        return;
    if (m_view.gauge1Max != run->max || m_view.gauge2Max != run->max)
        return fail("gauge maxima " + std::to_string(m_view.gauge1Max) + " and " + std::to_string(m_view.gauge2Max)
            + ", the run plans " + std::to_string(run->max) + " [" + where + "]");
    if (m_view.gauge1Raw != run->creates)
        return fail("the started gauge shows " + std::to_string(m_view.gauge1Raw) + ", the run started "
            + std::to_string(run->creates) + " workers [" + where + "]");
    if (m_view.gauge2Raw > static_cast<int>(run->results.size()))
        return fail("the finished gauge shows " + std::to_string(m_view.gauge2Raw) + ", the run's log has "
            + std::to_string(run->results.size()) + " result lines [" + where + "]");
}

// After the last action: the current run gets its summary, or stop when it
// waits for one; then every worker ends.
void Sequence::windDown()
{
    auto lastProgressAt = Clock::now();
    long long seen = m_progress;
    for (;;) {
        QTest::qWait(2);
        check("while the last run ends");
        if (m_failed)
            return;
        Run* run = current();
        const bool running = run && !run->stopped && !run->summary;
        if (running && !run->completes()) {
            // A single host with a host count above one waits for stop.
            if (static_cast<int>(run->results.size()) == run->creates) {
                m_lastActionText = "stop at the end";
                run->stopped = run->cutShort = true;
                m_controller->Button2Click();
            }
        } else if (!running && platform::RunningThreadCount() == 0 && m_controller->LiveWorkerCount() == 0) {
            break;
        }
        if (m_progress != seen) {
            seen = m_progress;
            lastProgressAt = Clock::now();
        } else if (msSince(lastProgressAt) > 30000) {
            return fail("nothing happened for 30 s: " + std::to_string(platform::RunningThreadCount())
                + " worker threads running, " + std::to_string(m_controller->LiveWorkerCount())
                + " workers not released" + (running ? ", the run has no summary" : ""));
        }
    }
    QCoreApplication::processEvents();
    check("at the end");
    if (!m_failed)
        finalChecks();
}

void Sequence::finalChecks()
{
    if (const Run* run = current()) {
        if (static_cast<int>(run->results.size()) != run->creates)
            return fail("at the end: the last run started " + std::to_string(run->creates) + " workers, "
                + std::to_string(run->results.size()) + " result lines are in its log");
        if (run->completes() && run->creates == run->max && !run->summary)
            return fail("at the end: every worker of the last run finished and no summary followed");
        if (m_view.gauge2Raw != run->creates)
            return fail("at the end: the finished gauge shows " + std::to_string(m_view.gauge2Raw) + " of "
                + std::to_string(run->creates) + " finished workers");
    }
    for (const TPingThreadSpawn* slot : m_controller->WorkerSlots) {
        if (slot)
            return fail("at the end: a slot still holds a worker");
    }
    if (m_controller->LiveWorkerCount() != 0)
        return fail("at the end: " + std::to_string(m_controller->LiveWorkerCount()) + " workers not released");
    if (m_fake.openHandles() != 0)
        return fail("at the end: " + std::to_string(m_fake.openHandles()) + " echo handles still open");
    if (m_fake.createCount() != m_totalCreates)
        return fail("at the end: " + std::to_string(m_fake.createCount()) + " echo handles made for "
            + std::to_string(m_totalCreates) + " workers started");
}

// Once every worker has ended: each sent at most its two echoes, to its own
// host, with the timeout it was started with, and beeped only with sound on.
void Sequence::checkEchoes()
{
    std::map<std::string, int> sent;
    for (const FakeIcmpService::Request& request : m_fake.requests()) {
        const std::string& host = request.destinationText;
        const auto started = m_started.find(host);
        if (started == m_started.end())
            return fail("an echo to " + host + ", a host no run started");
        if (!started->second.timeouts.count(static_cast<int32_t>(request.timeout)))
            return fail("an echo to " + host + " waited up to " + std::to_string(request.timeout)
                + " ms, a timeout none of its workers was given");
        if (++sent[host] > 2 * started->second.workers)
            return fail("more than two echoes per worker to " + host);
    }
    if (g_beeps.load() > m_loudWorkers)
        return fail(std::to_string(g_beeps.load()) + " beeps from " + std::to_string(m_loudWorkers)
            + " workers started with sound on that could find their host");
}

// The main routine's end: the controller goes, workers still running are not
// awaited and reach nobody; each ends after at most its two echoes.
void Sequence::tearDown()
{
    if (m_failed)
        m_fake.stop();
    const auto closedAt = Clock::now();
    m_controller.reset();
    m_view.controllerGone = true;
    QCoreApplication::processEvents();
    const long long bound = 2LL * m_maxTimeout + 20000;
    while (platform::RunningThreadCount() > 0 && msSince(closedAt) < bound)
        QTest::qWait(5);
    if (platform::RunningThreadCount() > 0) {
        fail(std::to_string(platform::RunningThreadCount()) + " worker threads still running " + std::to_string(bound)
            + " ms after the controller was destroyed");
        m_fake.stop();
        const auto stoppedAt = Clock::now();
        while (platform::RunningThreadCount() > 0 && msSince(stoppedAt) < 20000)
            QTest::qWait(5);
        leftThreads = platform::RunningThreadCount() > 0;
        return;
    }
    QCoreApplication::processEvents();
    if (m_fake.openHandles() != 0)
        return fail("after the end: " + std::to_string(m_fake.openHandles()) + " echo handles still open");
    if (!m_failed)
        checkEchoes();
}

struct Totals
{
    int sequences = 0;
    int actions = 0;
    int performed = 0;
    int ignored = 0;
    int runs = 0;
    int summaries = 0;
    int workers = 0;
    int pingsInLoop = 0;
    int reachedClose = 0;
    int closedByPing = 0;

    void add(const std::vector<Action>& actions_, const Outcome& outcome)
    {
        ++sequences;
        actions += static_cast<int>(actions_.size());
        performed += outcome.performed;
        ignored += outcome.ignored;
        runs += outcome.runs;
        summaries += outcome.summaries;
        workers += outcome.workers;
        pingsInLoop += outcome.pingsInLoop;
        reachedClose += outcome.reachedClose;
        closedByPing += outcome.closedByPing;
    }
    std::string text() const
    {
        return std::to_string(sequences) + " sequences, " + std::to_string(actions) + " actions ("
            + std::to_string(performed) + " performed, " + std::to_string(ignored) + " clicks on a disabled button), "
            + std::to_string(runs) + " runs, " + std::to_string(summaries) + " summaries, " + std::to_string(workers)
            + " workers; " + std::to_string(pingsInLoop) + " pings while a spawning loop paused, "
            + std::to_string(reachedClose) + " sequences reached the sixth summary, " + std::to_string(closedByPing)
            + " closed by ping";
    }
};

// What kind of failure: its first line without numbers, quoted lines and places.
std::string signature(const std::string& failure)
{
    std::string kind = failure.substr(0, std::min(failure.find('\n'), failure.find_first_of("\"[")));
    kind.erase(std::remove_if(kind.begin(), kind.end(), ::isdigit), kind.end());
    return kind;
}

int envInt(const char* name, int fallback)
{
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? number : fallback;
}

} // namespace

class TestScanModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void randomClickSequences();

private:
    Outcome runOnce(const std::vector<Action>& actions);
    std::vector<Action> shrink(const std::vector<Action>& actions, std::string& failure);
    bool runAndReport(
        const std::string& origin, const std::vector<Action>& actions, Totals& totals, bool shrinkOnFailure);

    std::unique_ptr<FakeIcmpService> m_fake;
    bool m_broken = false; // threads of a failed sequence never ended
};

void TestScanModel::initTestCase()
{
    m_fake = std::make_unique<FakeIcmpService>();
    platform::SetBeepHook([](uint32_t, uint32_t) { g_beeps.fetch_add(1); });
    platform::SetResolverHook([](const std::string&, std::string&, uint32_t&) { return platform::WSAHOST_NOT_FOUND; });
}

void TestScanModel::cleanupTestCase()
{
    m_fake->stop();
    platform::SetResolverHook({});
    platform::SetBeepHook(nullptr);
    m_fake.reset();
}

Outcome TestScanModel::runOnce(const std::vector<Action>& actions)
{
    Sequence sequence(*m_fake, actions);
    Outcome outcome = sequence.run();
    m_broken = m_broken || sequence.leftThreads;
    return outcome;
}

// Drops one action at a time while the rest still fails the same way (each try
// runs up to three times, since thread timing varies); repeats until no single
// action can go.
std::vector<Action> TestScanModel::shrink(const std::vector<Action>& actions, std::string& failure)
{
    const auto start = Clock::now();
    const long long budgetMs = 1000LL * envInt("SONDRIX_MODEL_SHRINK_SECONDS", 120);
    std::vector<Action> shortest = actions;
    bool dropped = true;
    while (dropped && !m_broken) {
        dropped = false;
        for (size_t i = 0; i < shortest.size() && msSince(start) < budgetMs && !m_broken;) {
            std::vector<Action> candidate = shortest;
            candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(i));
            std::string candidateFailure;
            for (int attempt = 0; attempt < 3 && candidateFailure.empty() && !m_broken; ++attempt) {
                candidateFailure = runOnce(candidate).failure;
                if (signature(candidateFailure) != signature(failure))
                    candidateFailure.clear();
            }
            if (!candidateFailure.empty()) {
                shortest = candidate;
                failure = candidateFailure;
                dropped = true;
            } else {
                ++i;
            }
        }
    }
    return shortest;
}

bool TestScanModel::runAndReport(
    const std::string& origin, const std::vector<Action>& actions, Totals& totals, bool shrinkOnFailure)
{
    const Outcome outcome = runOnce(actions);
    totals.add(actions, outcome);
    if (qEnvironmentVariableIsSet("SONDRIX_MODEL_VERBOSE")) {
        std::printf("%s: %s\n  %d performed, %d ignored, %d runs, %d summaries, %d pings in a loop%s\n", origin.c_str(),
            toText(actions).c_str(), outcome.performed, outcome.ignored, outcome.runs, outcome.summaries,
            outcome.pingsInLoop, outcome.failure.empty() ? "" : ", FAILED");
        std::fflush(stdout);
    }
    if (outcome.failure.empty())
        return true;
    std::string report = origin + " failed:\n  " + outcome.failure + "\n  sequence: " + toText(actions);
    if (shrinkOnFailure && !m_broken) {
        std::string failure = outcome.failure;
        const std::vector<Action> shortest = shrink(actions, failure);
        report += "\n  shortest failing sequence found (" + std::to_string(shortest.size()) + " of "
            + std::to_string(actions.size()) + " actions):\n  " + failure + "\n  replay: SONDRIX_MODEL_REPLAY='"
            + toText(shortest) + "'";
    } else {
        report += "\n  replay: SONDRIX_MODEL_REPLAY='" + toText(actions) + "'";
    }
    std::fprintf(stderr, "%s\n", report.c_str());
    std::fflush(stderr);
    QTest::qFail(report.c_str(), __FILE__, __LINE__);
    return false;
}

void TestScanModel::randomClickSequences()
{
    const auto start = Clock::now();
    Totals totals;
    const int repeat = std::max(1, envInt("SONDRIX_MODEL_REPEAT", 1));
    const QByteArray replay = qgetenv("SONDRIX_MODEL_REPLAY");
    const int seconds = envInt("SONDRIX_MODEL_SECONDS", 0);

    if (!replay.isEmpty()) {
        const auto actions = parseActions(replay.toStdString());
        QVERIFY2(actions,
            "SONDRIX_MODEL_REPLAY: actions like 120:ping=10.0.0.0/37 40:stop 0:timeout=250 "
            "10:nosound=0 300:close");
        for (int i = 0; i < repeat; ++i) {
            if (!runAndReport("replay " + std::to_string(i + 1), *actions, totals, false))
                return;
        }
    } else if (qEnvironmentVariableIsSet("SONDRIX_MODEL_SEED")) {
        const uint64_t seed = qgetenv("SONDRIX_MODEL_SEED").toULongLong();
        for (int i = 0; i < repeat; ++i) {
            if (!runAndReport("seed " + std::to_string(seed), generate(seed), totals, true))
                return;
        }
    } else if (seconds > 0) {
        std::random_device device;
        while (msSince(start) < 1000LL * seconds) {
            const uint64_t seed = (uint64_t(device()) << 32) | device();
            if (!runAndReport("seed " + std::to_string(seed), generate(seed), totals, true))
                break;
        }
    } else {
        for (uint64_t seed = 1; seed <= 12; ++seed) {
            for (int i = 0; i < repeat; ++i) {
                if (!runAndReport("seed " + std::to_string(seed), generate(seed), totals, true))
                    return;
            }
        }
    }
    qInfo("%s in %lld s", totals.text().c_str(), msSince(start) / 1000);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The longer mode outlasts QtTest's five-minute limit per test function.
    if (const int seconds = envInt("SONDRIX_MODEL_SECONDS", 0);
        seconds > 0 && !qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number((static_cast<qint64>(seconds) + 600) * 1000));
    TestScanModel test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scanmodel.moc"
