#include "scan/pThreadU.h"

#include "engine/Ping.h"
#include "platform/Beep.h"
#include "platform/EchoCancel.h"
#include "platform/IcmpApi.h"
#include "platform/IcmpService.h"
#include "platform/Sockets.h"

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

void TPingThreadSpawn::ReportFound(const std::string& text, const THostRecord& host)
{
    Queue([this, text, host]() {
        if (OnFound)
            OnFound(this, text, host);
        else if (OnReport)
            OnReport(this, text, 3);
    });
}

void TPingThreadSpawn::foundHost(const std::string& text, const THostRecord& host)
{
    const int32_t found = Counters->FoundCount.fetch_add(1) + 1;
    ReportFound(text, host);
    if (!NoSound) {
        // No sound (not even a player thread to be had) is no reason to
        // lose the host's line or its count.
        try {
            platform::Beep(static_cast<uint32_t>(400 + 40 * found), 8);
        } catch (...) {
        }
    }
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
        bool group = false;
        bool capped = false;
        std::unordered_set<std::string> seen;
        for (int32_t echo = 0; echo < kEchoesPlanned; ++echo) {
            if (StopRequested.load(std::memory_order_relaxed))
                break;
            const int32_t answered = WorkerPing->SendEcho();
            const TICMP* engine = WorkerPing->Engine();
            if (engine && engine->IsGroup()) {
                // A link group: the echo counts as answered once, and every
                // host that answered it is listed once, in the order hosts
                // first answered.
                group = true;
                replies += answered > 0 ? 1 : 0;
                capped = noteGroupRepliers(seen) || capped;
                continue;
            }
            if (answered > 0 && replies == 0)
                noteFirstReply();
            replies += answered;
        }
        const TICMP* engine = WorkerPing->Engine();
        const std::string pinged = engine ? engine->ResolvedIP : std::string();
        const uint32_t noHandle6 = engine && engine->IsIPv6 ? engine->Icmp6OpenError : 0;
        Host.Target = TargetHost;
        Host.Ip = pinged;
        if (replies > 0 && !group)
            Host.HostState = THostRecord::State::Up;
        else
            Host.Time = std::chrono::system_clock::now();
        // The component (and its socket) is of no more use: give it back
        // before reporting, so no socket outlives the host's echoes.
        releasePing();
        if (noHandle6 != 0) {
            const std::string message = std::string(kNoHandleMessage) + ": " + platform::IcmpErrorText(noHandle6, true);
            Synchronize([this, &message]() {
                if (OnCreateFailed)
                    OnCreateFailed(this, message);
            });
        }
        ResultLine = FormatResultLine(TargetHost, replies);
        if (group) {
            for (const THostRecord& host : FoundHosts)
                foundHost(host.Ip, host);
            if (capped)
                Report("link sweep: " + std::to_string(kMaxGroupRepliers)
                        + " hosts listed, the most one sweep lists; hosts beyond them were not counted",
                    5);
        } else if (replies > 0) {
            FoundHost = TargetHost;
            FoundAddress = pinged;
            foundHost(FoundHost, Host);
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
    Host.RttMicros = engine->LastRoundTripMicros;
    if (engine->IsIPv6) {
        if (!engine->Replies6.empty())
            Host.Ttl = engine->Replies6.front().Options.Ttl;
        return;
    }
    platform::ICMP_ECHO_REPLY reply;
    std::memcpy(&reply, engine->LastReply.data(), sizeof reply);
    Host.Ttl = reply.Options.Ttl;
}

bool TPingThreadSpawn::noteGroupRepliers(std::unordered_set<std::string>& seen)
{
    const TICMP* engine = WorkerPing->Engine();
    for (const platform::ICMPV6_ECHO_REPLY& reply : engine->Replies6) {
        std::string address = platform::FormatIpv6(reply.Address);
        if (seen.count(address))
            continue;
        if (seen.size() >= kMaxGroupRepliers)
            return true;
        seen.insert(address);
        THostRecord& host = FoundHosts.emplace_back();
        host.Ip = std::move(address);
        host.Target = TargetHost;
        host.HostState = THostRecord::State::Up;
        host.RttMicros = reply.RoundTripMicros;
        host.Ttl = reply.Options.Ttl;
        host.Time = engine->LastSentAt6 + std::chrono::microseconds(reply.RoundTripMicros);
    }
    return engine->RepliersCapped;
}

void TPingThreadSpawn::releasePing()
{
    delete WorkerPing;
    WorkerPing = nullptr;
}
