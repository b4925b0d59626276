#include "scan/pThreadU.h"

#include "engine/Ping.h"
#include "platform/Beep.h"
#include "platform/EchoCancel.h"
#include "platform/IcmpApi.h"
#include "platform/IcmpService.h"

#include <chrono>
#include <cstdio>
#include <cstring>

thread_local TPing* WorkerPing = nullptr;

namespace {

constexpr int32_t kEchoesPlanned = 2;
constexpr char kNoHandleMessage[] = "Unable to get ping handle";

} // namespace

TPingThreadSpawn::TPingThreadSpawn(bool CreateSuspended)
    : TThread(CreateSuspended)
    , Counters(std::make_shared<TRunCounters>())
    , Cancel(std::make_shared<platform::EchoCancel>())
{
}

void TPingThreadSpawn::RequestStop()
{
    StopRequested.store(true, std::memory_order_relaxed);
    if (Cancel)
        Cancel->Cancel();
}

std::string TPingThreadSpawn::FormatResultLine(const std::string& host, int32_t replies)
{
    const int size = std::snprintf(nullptr, 0, "%s;  ( %d/%d )", host.c_str(), replies, kEchoesPlanned);
    std::string line(static_cast<size_t>(size), '\0');
    std::snprintf(line.data(), line.size() + 1, "%s;  ( %d/%d )", host.c_str(), replies, kEchoesPlanned);
    return line;
}

// Lines and the refresh are queued, not awaited: the worker never waits for
// the UI thread. The finished count is raised on the UI thread, in the
// delivery just before the refresh, so a host counts as finished only once its
// lines are in the log, and the run's summary, which reads the live counters,
// always follows the result lines it counts.
void TPingThreadSpawn::Report(const std::string& text, int32_t level)
{
    Queue([this, text, level]() {
        if (OnReport)
            OnReport(this, text, level);
    });
}

void TPingThreadSpawn::RefreshProgress()
{
    Queue([this, counters = Counters]() {
        counters->FinishedCount.fetch_add(1);
        if (OnProgress)
            OnProgress(this);
    });
}

void TPingThreadSpawn::Execute()
{
    // A stop wakes an echo that is waiting for its reply.
    const platform::EchoCancelScope watching(Cancel.get());

    Report("Thread execute: " + TargetHost, 0);

    try {
        WorkerPing = new TPing(nullptr);
    } catch (const std::exception& e) {
        // Without a component the host can only count as silent; the run must
        // still reach its summary, and the user must learn why.
        std::string message = e.what();
        const uint32_t code = platform::GetLastError();
        if (message == kNoHandleMessage && code != 0) {
            const std::string reason = platform::IcmpErrorText(code);
            if (!reason.empty())
                message += ": " + reason;
        }
        Synchronize([this, &message]() {
            if (OnCreateFailed)
                OnCreateFailed(this, message);
        });
        ResultLine = FormatResultLine(TargetHost, 0);
        Host.Target = TargetHost;
        Host.Time = std::chrono::system_clock::now();
        Report(ResultLine, 2);
        RefreshProgress();
        return;
    }
    WorkerPing->SetTimeout(TimeoutMs);

    try {
        WorkerPing->SetAddress(TargetHost);
        int32_t replies = 0;
        for (int32_t echo = 0; echo < kEchoesPlanned; ++echo) {
            if (StopRequested.load(std::memory_order_relaxed))
                break;
            const int32_t answered = WorkerPing->SendEcho();
            if (answered > 0 && replies == 0)
                noteFirstReply();
            replies += answered;
        }
        const std::string pinged = WorkerPing->Engine() ? WorkerPing->Engine()->ResolvedIP : std::string();
        Host.Target = TargetHost;
        Host.Ip = pinged;
        if (replies > 0)
            Host.HostState = THostRecord::State::Up;
        else
            Host.Time = std::chrono::system_clock::now();
        // The component (and its socket) is of no more use: give it back
        // before reporting, so no socket outlives the host's echoes.
        releasePing();
        ResultLine = FormatResultLine(TargetHost, replies);
        if (replies > 0) {
            FoundHost = TargetHost;
            FoundAddress = pinged;
            const int32_t found = Counters->FoundCount.fetch_add(1) + 1;
            Report(FoundHost, 3);
            if (!NoSound) {
                // No sound (not even a player thread to be had) is no reason to
                // lose the host's line or its count.
                try {
                    platform::Beep(static_cast<uint32_t>(400 + 40 * found), 8);
                } catch (...) {
                }
            }
        }
        Report(ResultLine, 2);
        RefreshProgress();
    } catch (...) {
    }

    releasePing();
}

void TPingThreadSpawn::noteFirstReply()
{
    Host.Time = std::chrono::system_clock::now();
    const TICMP* engine = WorkerPing->Engine();
    if (!engine)
        return;
    platform::ICMP_ECHO_REPLY reply;
    std::memcpy(&reply, engine->LastReply.data(), sizeof reply);
    Host.RttMicros = engine->LastRoundTripMicros;
    Host.Ttl = reply.Options.Ttl;
}

void TPingThreadSpawn::releasePing()
{
    delete WorkerPing;
    WorkerPing = nullptr;
}
