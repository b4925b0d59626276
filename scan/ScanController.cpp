#include "scan/ScanController.h"

#include "platform/EchoCancel.h"
#include "platform/Sockets.h"

#include <QObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

constexpr int32_t kSingleHostSlot = 1;
constexpr int32_t kClassCSlots = 30;
constexpr uint32_t kSpawnPauseMs = 10;

std::string attemptingLine(int32_t n)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "attempting %d pings", n);
    return buffer;
}

std::string summaryLine(int32_t found)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d hosts found", found);
    return buffer;
}

} // namespace

TScanController::TScanController(IScanView& view)
    : m_view(view)
    , m_counters(std::make_shared<TRunCounters>())
    , m_cancel(std::make_shared<platform::EchoCancel>())
    , m_alive(std::make_shared<bool>(true))
    , m_context(std::make_unique<QObject>())
{
}

TScanController::~TScanController()
{
    *m_alive = false;
    // No delivery reaches this controller from now on.
    m_context.reset();
    for (TPingThreadSpawn* worker : m_workers) {
        if (worker->Finished())
            worker->Release();
        else
            worker->Abandon();
    }
}

bool TScanController::IsClassCNetwork(const std::string& address)
{
    const size_t length = address.size();
    return length >= 2 && address[length - 1] == '0' && address[length - 2] == '.';
}

bool TScanController::IsLinkGroup(const std::string& address)
{
    platform::IPV6_ADDRESS_EX group {};
    return platform::ParseIpv6(address, group) == platform::Ipv6Text::Address && platform::IsIpv6Group(group)
        && group.ScopeId != 0;
}

std::string TScanController::TargetProblem(const std::string& address)
{
    platform::IPV6_ADDRESS_EX parsed {};
    std::string zone;
    const platform::Ipv6Text kind = platform::ParseIpv6(address, parsed, &zone);
    // A group or a link-local host lies on one link: without its interface
    // nothing can be sent.
    const bool linkLocal = parsed.Address[0] == 0xfe && (parsed.Address[1] & 0xc0) == 0x80;
    if (kind == platform::Ipv6Text::UnknownZone
        || (kind == platform::Ipv6Text::Address && (platform::IsIpv6Group(parsed) || linkLocal) && parsed.ScopeId == 0))
        return platform::UnknownInterfaceText(zone);
    return std::string();
}

void TScanController::Button1Click()
{
    m_view.ClearLabelInfo();
    if (m_view.BPingCaption() == "close") {
        m_view.Shutdown();
        return;
    }

    StopFlag = false;
    m_view.SetBStopEnabled(true);
    m_view.SetBPingEnabled(false);

    const std::string address = m_view.Edit1Text();
    const int32_t hostCount = static_cast<int32_t>(std::lround(m_view.ChostsValue()));
    m_view.SetGauge1MaxValue(hostCount);
    m_view.SetGauge2MaxValue(hostCount);

    RunDone = false;
    m_view.ClearLog();
    StartedCount = 0;
    // Fresh counters and a fresh cancel: workers of earlier runs keep theirs.
    const uint64_t run = ++m_run;
    m_counters = std::make_shared<TRunCounters>();
    m_cancel = std::make_shared<platform::EchoCancel>();
    m_createFailureLogged = false;

    if (IsClassCNetwork(address)) {
        const std::string base = address.substr(0, address.size() - 2);
        int32_t n = hostCount;
        if (n == 255)
            n = 254;
        m_view.SetGauge1MaxValue(n);
        m_view.SetGauge2MaxValue(n);

        // "%s.%d-%s.%d" with base, 1, base, n; built without a length limit.
        m_view.AddLog(base + ".1-" + base + "." + std::to_string(n), 5);
        m_view.AddLog(attemptingLine(n), 5);
        m_view.AddLog("", 5);

        // Messages processed here may start a new run or destroy the window.
        const std::shared_ptr<bool> alive = m_alive;
        // Starts stay 10 ms apart: time spent starting a worker and processing
        // messages counts toward the pause. A loop that fell behind (a long
        // message) starts its schedule afresh instead of bursting.
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::milliseconds(kSpawnPauseMs);
        Clock::time_point nextStart = Clock::now();
        bool ended = false;
        for (int32_t i = 1; i <= n; ++i) {
            if (!ended)
                SpawnWorker(base + "." + std::to_string(i), i % kClassCSlots);
            nextStart += period;
            const auto now = Clock::now();
            if (now >= nextStart + period)
                nextStart = now + period;
            // Never more than one period, whatever the clock did.
            const auto pause = std::chrono::ceil<std::chrono::milliseconds>(
                std::clamp(nextStart - now, Clock::duration::zero(), Clock::duration(period)));
            m_view.Sleep(static_cast<uint32_t>(pause.count()));
            m_view.ProcessMessages();
            if (!*alive)
                return;
            // A stop is final for this loop: a ping command among the messages
            // clears the stop flag again for its own run, not for this one.
            if (StopFlag || m_run != run)
                ended = true;
            // A closed window is a stopped run, however it was closed: nothing
            // can start a run again, and the remaining pauses would only keep
            // the program from ending.
            if (m_view.Closed())
                return;
        }
    } else if (const std::string problem = TargetProblem(address); !problem.empty()) {
        // Nothing can be sent: the run ends at once, with no summary.
        m_view.AddLog(problem, 5);
        RunDone = true;
        m_view.SetBStopEnabled(false);
        m_view.SetBPingEnabled(true);
    } else if (IsLinkGroup(address)) {
        // One worker, whose echoes every host of the link answers: the gauges
        // show it started and finished.
        m_view.SetGauge1MaxValue(1);
        m_view.SetGauge2MaxValue(1);
        SpawnWorker(address, kSingleHostSlot);
        const std::string link = address.substr(address.find('%') + 1);
        m_view.AddLog("pinging every host on " + link, 5);
    } else {
        // An empty target is a single host as well: it finds no reply.
        SpawnWorker(address, kSingleHostSlot);
        m_view.AddLog("pinging single host", 5);
    }
}

void TScanController::Button2Click()
{
    StopFlag = true;
    // Every worker still alive, not only those the slots still hold, and also
    // one waiting inside an echo: what the run holds is given back now. All
    // requests are set before any wait is woken, so that no woken worker can
    // find its request still clear and start its next echo.
    for (TPingThreadSpawn* worker : m_workers)
        worker->StopRequested.store(true, std::memory_order_relaxed);
    m_cancel->Cancel();
    for (TPingThreadSpawn* worker : m_workers)
        worker->RequestStop();
    m_view.SetBStopEnabled(false);
    m_view.SetBPingEnabled(true);
}

void TScanController::SpawnWorker(const std::string& address, int32_t slot)
{
    if (StopFlag)
        return;
    ++StartedCount;
    UpdateProgress();
    m_view.AddLog("Thread create " + std::to_string(slot) + " per " + address, 0);

    auto* worker = new TPingThreadSpawn(true);
    m_workers.insert(worker);
    WorkerSlots[static_cast<size_t>(slot)] = worker;
    ConfigureWorker(address, slot);
    if (!worker->Resume()) {
        // The system refused a thread: the host counts as silent, like one
        // whose echo service could not start, so the run still ends.
        WorkerSlots[static_cast<size_t>(slot)] = nullptr;
        m_workers.erase(worker);
        worker->Release();
        workerCreateFailed(nullptr, "Unable to start a ping thread");
        THostRecord host;
        host.Target = address;
        host.Time = std::chrono::system_clock::now();
        m_view.SilentHost(host);
        m_view.AddLog(TPingThreadSpawn::FormatResultLine(address, 0), 2);
        m_counters->FinishedCount.fetch_add(1);
        UpdateProgress();
    }
}

void TScanController::ConfigureWorker(const std::string& address, int32_t slot)
{
    TPingThreadSpawn* worker = WorkerSlots[static_cast<size_t>(slot)];
    worker->TargetHost = address;
    worker->OnTerminate = TEvent<TObject*>(this, &TScanController::WorkerTerminated);
    worker->TimeoutMs = m_view.PingTimeoutTag();
    worker->NoSound = m_view.NoSoundChecked();
    // Not among the window's settings: how the worker reaches this controller.
    worker->Counters = m_counters;
    worker->Cancel = m_cancel;
    worker->OnReport = TWorkerReportEvent(this, &TScanController::workerReport);
    worker->OnFound = TWorkerFoundEvent(this, &TScanController::workerFound);
    worker->OnProgress = TWorkerProgressEvent(this, &TScanController::workerProgress);
    worker->OnCreateFailed = TWorkerFailureEvent(this, &TScanController::workerCreateFailed);
    worker->SetContext(m_context.get());
}

void TScanController::UpdateProgress()
{
    try {
        const int32_t finished = FinishedCount();
        m_view.SetGauge1Progress(StartedCount);
        m_view.SetGauge2Progress(finished);
        if (m_view.Gauge2MaxValue() == finished && !RunDone) {
            RunDone = true;
            m_view.SetBStopEnabled(false);
            m_view.SetBPingEnabled(true);
            ++RunsCompleted;
            if (RunsCompleted > 5)
                m_view.SetBPingCaption("close");
            m_view.AddLog("", 5);
            m_view.AddLog(summaryLine(FoundCount()), 5);
            m_view.AddLog("click title to copy", 2);
            m_view.AddLog("results to clipboard", 2);
            m_view.RunFinished();
        }
    } catch (...) {
    }
}

void TScanController::WorkerTerminated(TObject* Sender)
{
    auto* worker = static_cast<TPingThreadSpawn*>(Sender);
    UpdateProgress();
    // The end of an earlier run's worker is no line of the current run.
    if (ofCurrentRun(worker)) {
        m_view.AddLog("TERMINATE " + worker->ResultLine, 0);
        m_view.AddLog("TERMINATED : " + worker->TargetHost + ":" + worker->ResultLine, 0);
    }
    for (TPingThreadSpawn*& slot : WorkerSlots) {
        if (slot == worker)
            slot = nullptr;
    }
    m_workers.erase(worker);
    worker->Release();
}

bool TScanController::ofCurrentRun(const TObject* Sender) const
{
    return static_cast<const TPingThreadSpawn*>(Sender)->Counters == m_counters;
}

void TScanController::workerReport(TObject* Sender, const std::string& text, int32_t level)
{
    // The log was cleared for the current run: lines of earlier runs' workers
    // would pass for its results.
    if (!ofCurrentRun(Sender))
        return;
    const auto* worker = static_cast<const TPingThreadSpawn*>(Sender);
    // A silent host's record; a link sweep's hosts are each found ones.
    if (level == 2 && worker->FoundHost.empty() && text == worker->ResultLine && !IsLinkGroup(worker->TargetHost))
        m_view.SilentHost(worker->Host);
    m_view.AddLog(text, level);
}

void TScanController::workerFound(TObject* Sender, const std::string& text, const THostRecord& host)
{
    if (!ofCurrentRun(Sender))
        return;
    if (host.Ip.empty())
        m_view.AddLog(text, 3);
    else
        m_view.AddFoundHostLog(text, 3, host);
}

void TScanController::workerProgress(TObject*)
{
    UpdateProgress();
}

void TScanController::workerCreateFailed(TObject* Sender, const std::string& message)
{
    if (Sender && !ofCurrentRun(Sender))
        return;
    if (m_createFailureLogged)
        return;
    m_createFailureLogged = true;
    m_view.AddLog(message, 5);
}
