#include "console/ConsoleWatch.h"

#include "console/ConsoleScanView.h"
#include "console/DesktopNotifier.h"
#include "platform/Beep.h"
#include "platform/Route.h"
#include "platform/Sockets.h"
#include "scan/ScanController.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

namespace {

// Tones of one run's changes: a run that brings a whole network back must not
// hold the watch for seconds.
constexpr int kMaxTonesPerRun = 10;
constexpr uint32_t kUpToneMs = 8;
// The falling tone of a host that went down.
constexpr std::array<uint32_t, 3> kDownToneHz { 880, 660, 440 };
constexpr uint32_t kDownStepMs = 40;

// While it exists, SIGINT and SIGTERM reach this thread at once: a blocking
// name lookup must not hold back a stop, and between runs no worker is left
// whose lines could be lost.
class StopSignalsOpen
{
public:
    StopSignalsOpen()
    {
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGINT);
        sigaddset(&stop, SIGTERM);
        pthread_sigmask(SIG_UNBLOCK, &stop, &m_saved);
    }
    ~StopSignalsOpen() { pthread_sigmask(SIG_SETMASK, &m_saved, nullptr); }
    StopSignalsOpen(const StopSignalsOpen&) = delete;
    StopSignalsOpen& operator=(const StopSignalsOpen&) = delete;

private:
    sigset_t m_saved;
};

} // namespace

TConsoleWatch::TConsoleWatch(const TSweepOptions& options, FILE* out, FILE* err)
    : m_options(options)
    , m_err(err)
    , m_sweep(options, out, err)
    , m_tracker(options.Misses)
    , m_writer(MakeChangeWriter(options.Format, out))
    , m_interval(std::chrono::seconds(options.WatchSeconds))
    , m_waitLoop(std::make_unique<QEventLoop>())
    , m_timer(std::make_unique<QTimer>())
{
    m_timer->setSingleShot(true);
    // Qt's timers run on the monotonic clock: a wall clock that jumps moves
    // no run.
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer.get(), &QTimer::timeout, m_waitLoop.get(), &QEventLoop::quit);
}

TConsoleWatch::~TConsoleWatch() = default;

int TConsoleWatch::Run()
{
    if (m_options.Notify) {
        m_notifier = std::make_unique<TDesktopNotifier>();
        if (!m_notifier->available()) {
            std::fprintf(m_err, "sondrix2: --notify: %s; watching without notifications\n",
                m_notifier->unavailableReason().c_str());
            std::fflush(m_err);
            m_notifier.reset();
        }
    }

    Clock::time_point start = Clock::now();
    m_sweep.Run();
    if (m_stopped)
        return m_status;
    {
        const StopSignalsOpen open;
        m_sweep.ReportUnresolvedTarget();
    }
    // What the first run printed is what later runs are compared with.
    m_tracker.Start(m_sweep.view().answered());
    m_sweep.view().setQuiet(true);
    for (int run = 1;; ++run) {
        if (m_afterRun)
            m_afterRun(run);
        if (m_stopped || !waitUntil(std::max(start + m_interval, Clock::now())))
            return m_status;
        start = Clock::now();
        if (!canStart())
            continue;
        m_sweep.Run();
        if (m_stopped)
            return m_status;
        // The view has said why on the error stream.
        if (!m_sweep.view().runFailed())
            report(m_tracker.Feed(m_sweep.view().answered()));
    }
}

void TConsoleWatch::Stop(int status)
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_status = status;
    m_sweep.Stop(status);
    if (m_waitLoop->isRunning())
        m_waitLoop->exit();
}

bool TConsoleWatch::canStart()
{
    const std::string& target = m_options.Target;
    std::string address = target;
    if (TScanController::IsClassCNetwork(target))
        address.back() = '1';
    int error = platform::RouteError(address);
    if (error == EINVAL && !TScanController::IsClassCNetwork(target)) {
        // A host name: it must still resolve, to IPv4 first as the run does,
        // else to IPv6.
        const StopSignalsOpen open;
        const platform::HostEntry* entry = platform::gethostbyname(target.c_str());
        platform::IPV6_ADDRESS_EX address6 {};
        std::string officialName;
        if (entry && entry->h_addr_list[0]) {
            address = platform::inet_ntoa(*entry->h_addr_list[0]);
        } else if (platform::ResolveIpv6(target, address6, officialName) == 0) {
            address = platform::FormatIpv6(address6);
        } else {
            std::fprintf(m_err, "sondrix2: Unable to resolve %s\n", target.c_str());
            std::fflush(m_err);
            return false;
        }
        error = platform::RouteError(address);
    }
    // A text the route lookup cannot read is left to the run itself.
    if (error == 0 || error == EINVAL)
        return true;
    std::fprintf(m_err, "sondrix2: cannot reach %s: %s; run skipped\n", address.c_str(), std::strerror(error));
    std::fflush(m_err);
    return false;
}

bool TConsoleWatch::waitUntil(Clock::time_point deadline)
{
    while (!m_stopped) {
        const Clock::duration left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return true;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        m_timer->start(static_cast<int>(std::min<int64_t>(ms, INT_MAX)));
        m_waitLoop->exec();
        m_timer->stop();
    }
    return false;
}

void TConsoleWatch::report(const std::vector<THostChange>& changes)
{
    if (changes.empty())
        return;
    const auto now = std::chrono::system_clock::now();
    std::vector<THostRecord> records;
    records.reserve(changes.size());
    for (const THostChange& change : changes) {
        // What is known of the host, with its new state at the run's end; a
        // host that went down has no round trip and no TTL.
        const THostRecord* known = m_sweep.view().lastRecord(change.Ip);
        THostRecord record = known ? *known : THostRecord {};
        record.Ip = change.Ip;
        if (record.Target.empty())
            record.Target = change.Ip;
        record.HostState = change.Up ? THostRecord::State::Up : THostRecord::State::Down;
        if (!change.Up) {
            record.RttMicros.reset();
            record.Ttl.reset();
        }
        record.Time = now;
        records.push_back(std::move(record));
    }
    m_writer->WriteChanges(records);
    if (m_options.Sound)
        sound(changes);
    if (m_notifier)
        m_notifier->Notify(changes, ChangeTimeText(std::chrono::system_clock::to_time_t(now)), m_options.Target);
}

void TConsoleWatch::sound(const std::vector<THostChange>& changes)
{
    int ups = 0;
    for (size_t i = 0; i < changes.size() && i < static_cast<size_t>(kMaxTonesPerRun); ++i) {
        if (changes[i].Up) {
            // The found beep, rising with every host that came up in this run.
            platform::Beep(static_cast<uint32_t>(400 + 40 * ++ups), kUpToneMs);
        } else {
            for (uint32_t hz : kDownToneHz)
                platform::Beep(hz, kDownStepMs);
        }
    }
}
