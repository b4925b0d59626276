// The scan controller: turns the ping command into a run of ping workers, one
// per host, keeps the most recent workers in 31 slots, drives the two gauges
// and logs the run's summary. UI thread only.
//
// Each run counts into counters of its own and logs only its own workers'
// lines; workers of an earlier run still end and are released. The stop
// command reaches every live worker, wakes those waiting inside an echo, and
// ends the spawning loop's starts for good, also if a new ping command clears
// the stop flag while that loop is still pausing.
//
// It reaches the window only through IScanView. The main window implements
// the view with its real controls and forwards its handlers:
//
//   TForm1::TForm1(...) : m_scan(std::make_unique<TScanController>(*this)) {}
//   void TForm1::Button1Click(TObject*) { m_scan->Button1Click(); }   // bPing
//   void TForm1::Button2Click(TObject*) { m_scan->Button2Click(); }   // bStop
//   close cross:  AddLog("shutting down", 5); m_scan->StopFlag = true; close();
//   any close:    m_scan->Button2Click();   // the run stops with the window
//
// Destroy the controller only when no Button1Click is on the stack (after the
// message loop has ended); deliveries from workers still running then are
// dropped, and the main routine ends through platform::FinishProcess.
#ifndef SONDRIX2_SCAN_SCANCONTROLLER_H
#define SONDRIX2_SCAN_SCANCONTROLLER_H

#include "platform/Classes.h"
#include "scan/pThreadU.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

class QObject;

namespace platform {
class EchoCancel;
}

// The window's controls as the controller sees them. Every call comes on the
// UI thread. Names follow the window's controls.
class IScanView
{
public:
    virtual ~IScanView() = default;

    virtual std::string Edit1Text() const = 0; // the target text
    virtual double ChostsValue() const = 0; // host count spin field's Value (1..255)
    virtual void SetGauge1MaxValue(int32_t value) = 0; // started
    virtual void SetGauge2MaxValue(int32_t value) = 0; // finished
    virtual int32_t Gauge2MaxValue() const = 0;
    virtual void SetGauge1Progress(int32_t value) = 0; // clamped by the gauge
    virtual void SetGauge2Progress(int32_t value) = 0;
    virtual std::string BPingCaption() const = 0;
    virtual void SetBPingCaption(const std::string& caption) = 0;
    virtual void SetBPingEnabled(bool enabled) = 0;
    virtual void SetBStopEnabled(bool enabled) = 0;
    virtual int32_t PingTimeoutTag() const = 0; // pingtimeout1's Tag, ms
    virtual bool NoSoundChecked() const = 0; // nosound1's check mark
    virtual void ClearLabelInfo() = 0; // empties the log display only
    virtual void AddLog(const std::string& text, int32_t level) = 0; // the activity log
    // The line of a host that answered, with what its echoes told of it: the
    // address the engine pinged (the line itself is the host as typed), the
    // round trip and TTL of its first reply.
    virtual void AddFoundHostLog(const std::string& text, int32_t level, const THostRecord& host)
    {
        (void)host;
        AddLog(text, level);
    }
    // A host of the run that did not answer, just before its result line.
    virtual void SilentHost(const THostRecord& host) { (void)host; }
    // The run's summary is out.
    virtual void RunFinished() { }
    virtual void ClearLog() = 0; // clears LogLines
    // Lets the UI process its pending messages once (may re-enter the controller).
    virtual void ProcessMessages() = 0;
    virtual void Sleep(uint32_t ms) = 0; // the pause between two workers
    // The close cross (suiImageButton3Click): "shutting down", StopFlag, close.
    virtual void Shutdown() = 0;
    // The window has been closed: no command can reach the controller any more,
    // and the spawning loop starts nothing more.
    virtual bool Closed() const { return false; }
};

class TScanController : public TObject
{
public:
    static constexpr int kSlotCount = 31;

    explicit TScanController(IScanView& view);
    // Frees every finished worker; gives up those still running.
    ~TScanController() override;

    // A class-C run's target: the text ends with ".0"; anything else is a single host.
    static bool IsClassCNetwork(const std::string& address);
    // A link sweep's target: an IPv6 group with its interface, ff02::1%eth0.
    static bool IsLinkGroup(const std::string& address);
    // Why the target cannot be pinged at all: an IPv6 address whose zone names
    // no interface here, or a group or link-local host without one. The line names the zone and
    // the interfaces there are; empty when there is no such problem.
    static std::string TargetProblem(const std::string& address);

    // Commands.
    void Button1Click(); // ping (or shutdown while bPing reads "close")
    void Button2Click(); // stop: every live worker, at once

    void SpawnWorker(const std::string& address, int32_t slot);
    void ConfigureWorker(const std::string& address, int32_t slot);
    void UpdateProgress();
    void WorkerTerminated(TObject* Sender); // end-of-run event of every worker

    // Run state.
    bool StopFlag = false;
    int32_t StartedCount = 0;
    bool RunDone = false;
    int32_t RunsCompleted = 0;
    std::array<TPingThreadSpawn*, kSlotCount> WorkerSlots {};

    // The current run's counters. Each run counts into counters of its own:
    // workers of an earlier run never raise them.
    int32_t FoundCount() const { return m_counters->FoundCount.load(); }
    int32_t FinishedCount() const { return m_counters->FinishedCount.load(); }
    // Runs started since start-up (the ping command, not its shutdown path).
    uint64_t RunNumber() const { return m_run; }
    // Worker objects not yet released (running, or waiting for their end event).
    int LiveWorkerCount() const { return static_cast<int>(m_workers.size()); }

private:
    void workerReport(TObject* Sender, const std::string& text, int32_t level);
    void workerFound(TObject* Sender, const std::string& text, const THostRecord& host);
    void workerProgress(TObject* Sender);
    void workerCreateFailed(TObject* Sender, const std::string& message);
    // The worker was started by the current run (its lines belong in the log).
    bool ofCurrentRun(const TObject* Sender) const;

    IScanView& m_view;
    uint64_t m_run = 0;
    std::shared_ptr<TRunCounters> m_counters;
    // Raised by the stop command: wakes the run's workers inside an echo.
    std::shared_ptr<platform::EchoCancel> m_cancel;
    std::unordered_set<TPingThreadSpawn*> m_workers;
    bool m_createFailureLogged = false;
    // Guards the spawning loop against a controller destroyed inside ProcessMessages.
    std::shared_ptr<bool> m_alive;
    // Deliveries from workers arrive through this object; destroyed first.
    std::unique_ptr<QObject> m_context;
};

#endif // SONDRIX2_SCAN_SCANCONTROLLER_H
