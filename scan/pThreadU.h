// TPingThreadSpawn: pings one host twice on a thread of its own and reports
// its lines to the UI thread. Created suspended, configured, resumed, never
// reused; the scan controller releases it after its end-of-run event.
#ifndef SONDRIX2_SCAN_PTHREADU_H
#define SONDRIX2_SCAN_PTHREADU_H

#include "hosts/HostRecord.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class TPing;

namespace platform {
class EchoCancel;
}

// The run counters the workers raise. Shared by pointer so that a worker that
// outlives the controller (at shutdown) still writes to live memory.
struct TRunCounters
{
    std::atomic<int32_t> FoundCount { 0 };
    std::atomic<int32_t> FinishedCount { 0 };
};

// Delivered on the UI thread (the thread of the worker's context), in the
// order the worker issued them and before its OnTerminate; the worker does not
// wait for them. FinishedCount is raised there too, right before OnProgress,
// so a worker counts as finished only once its lines are in the log.
using TWorkerReportEvent = TEvent<TObject* /*Sender*/, const std::string& /*Text*/, int32_t /*Level*/>;
using TWorkerProgressEvent = TEvent<TObject* /*Sender*/>;
using TWorkerFailureEvent = TEvent<TObject* /*Sender*/, const std::string& /*Message*/>;
// A host that answered: its log line (level 3) and its record.
using TWorkerFoundEvent = TEvent<TObject* /*Sender*/, const std::string& /*Text*/, const THostRecord& /*Host*/>;

// The worker's ping component while Execute runs; one per worker thread.
extern thread_local TPing* WorkerPing;

class TPingThreadSpawn : public TThread
{
public:
    explicit TPingThreadSpawn(bool CreateSuspended);

    std::string TargetHost;
    std::string ResultLine;
    std::string FoundHost;
    int32_t TimeoutMs = 500;
    bool NoSound = false;
    // Written by the UI thread at any time, read before each echo.
    std::atomic<bool> StopRequested { false };
    // The address the engine pinged, dotted decimal (IPv6 text with its zone
    // for an IPv6 host), set with FoundHost.
    std::string FoundAddress;
    // What the echoes told of the host: the address pinged, the state, the
    // round trip and TTL of the first reply and its time. Set before the
    // host's lines are reported.
    THostRecord Host;
    // A link group's hosts that answered, in the order they first answered,
    // each with its address as ADDRESS%IFACE; each is also reported as a
    // found host.
    std::vector<THostRecord> FoundHosts;

    // Set before Resume; a worker made without them counts into its own.
    std::shared_ptr<TRunCounters> Counters;
    TWorkerReportEvent OnReport; // a log line (AddLog)
    // A found host's line; without a handler it goes to OnReport at level 3.
    TWorkerFoundEvent OnFound;
    TWorkerProgressEvent OnProgress; // progress refresh (UpdateProgress)
    // The ping component could not be created: the engine's message, with the
    // echo service's reason when it gives one. The worker then goes on as a
    // host with no reply, so the run still completes.
    TWorkerFailureEvent OnCreateFailed;
    // Raised by RequestStop; ends the wait of an echo in progress. Set before
    // Resume. The workers of one run share one, so raising it stops them all;
    // a worker made without one has its own.
    std::shared_ptr<platform::EchoCancel> Cancel;

    // Any thread: sets StopRequested and wakes an echo in progress, which then
    // counts as unanswered.
    void RequestStop();

    static std::string FormatResultLine(const std::string& host, int32_t replies);

protected:
    void Execute() override;
    void Report(const std::string& text, int32_t level);
    void ReportFound(const std::string& text, const THostRecord& host);
    // Raises FinishedCount and asks for a progress refresh, on the UI thread
    // after the worker's earlier reports.
    void RefreshProgress();

private:
    void releasePing();
    // Counts, reports and sounds one host that answered.
    void foundHost(const std::string& text, const THostRecord& host);
    // Notes the first reply's round trip, TTL and time in Host.
    void noteFirstReply();
    // Adds the hosts of a link group's echo not listed yet to FoundHosts;
    // true when more answered than one sweep lists.
    bool noteGroupRepliers(std::unordered_set<std::string>& seen);
};

#endif // SONDRIX2_SCAN_PTHREADU_H
