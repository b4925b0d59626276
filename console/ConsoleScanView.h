// TConsoleScanView: the scan controller's view in the terminal. In the text
// format the log lines that pass the activity log's threshold for the chosen
// options go to the output stream, one per line, LF-ended, exactly as the
// window's log would keep them (verbose lines with the same "ss zzz "
// timestamp). In the record formats each host that answered (and with "also
// failed" each silent one) becomes a record, completed by the host details and
// written once complete, in the order the hosts answered. The engine's
// start-up failures, which the log reports once per run, also go to the error
// stream. The gauges and buttons are only remembered. It also keeps, for the
// run in progress, the addresses that answered and whether the run could not
// ping, and the latest record of every host that answered in any run (a watch
// compares runs by them). UI thread only.
#ifndef SONDRIX2_CONSOLE_CONSOLESCANVIEW_H
#define SONDRIX2_CONSOLE_CONSOLESCANVIEW_H

#include "console/RecordWriter.h"
#include "console/SweepCommand.h"
#include "hosts/HostDetails.h"
#include "scan/ScanController.h"

#include <QTime>

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TConsoleScanView : public IScanView
{
public:
    TConsoleScanView(const TSweepOptions& options, FILE* out, FILE* err);
    ~TConsoleScanView() override;

    std::string Edit1Text() const override { return m_options.Target; }
    // The network's host count; a single host is a one-host run, so that it
    // ends with its summary.
    double ChostsValue() const override;
    void SetGauge1MaxValue(int32_t value) override { m_gauge1Max = value; }
    void SetGauge2MaxValue(int32_t value) override { m_gauge2Max = value; }
    int32_t Gauge2MaxValue() const override { return m_gauge2Max; }
    void SetGauge1Progress(int32_t value) override { m_gauge1 = value; }
    void SetGauge2Progress(int32_t value) override { m_gauge2 = value; }
    // There is no ping button to turn into "close": a watch's seventh run is
    // a run like the others.
    std::string BPingCaption() const override { return "ping"; }
    void SetBPingCaption(const std::string&) override { }
    void SetBPingEnabled(bool) override { }
    void SetBStopEnabled(bool) override { }
    int32_t PingTimeoutTag() const override { return m_options.TimeoutMs; }
    bool NoSoundChecked() const override { return !m_options.Sound || m_quiet; }
    void ClearLabelInfo() override { }
    void AddLog(const std::string& text, int32_t level) override;
    void AddFoundHostLog(const std::string& text, int32_t level, const THostRecord& host) override;
    void SilentHost(const THostRecord& host) override;
    // Name lookups still running get the echo timeout more.
    void RunFinished() override;
    // A new run: forgets the last run's hosts and failure.
    void ClearLog() override;
    void ProcessMessages() override;
    void Sleep(uint32_t ms) override;
    // There is no window to close: a sweep is one run.
    void Shutdown() override { m_closed = true; }
    bool Closed() const override { return m_closed; }

    // The sweep has been given up (a signal): the spawning loop then ends.
    void setClosed() { m_closed = true; }
    // Called after every line the controller reports, whatever its level, and
    // after every record completed.
    void setAfterLog(std::function<void()> afterLog) { m_afterLog = std::move(afterLog); }
    // Every record of the run so far has been written.
    bool RecordsWritten() const { return m_records.empty(); }
    // The run's last line, where the format has one.
    void WriteSummary(const TRunSummary& summary);
    // Quiet: nothing goes to the output stream and the workers do not beep
    // (a watch's later runs); failures still go to the error stream.
    void setQuiet(bool quiet) { m_quiet = quiet; }
    // The addresses that answered in the current run, in the order they did.
    const std::vector<std::string>& answered() const { return m_answered; }
    // The current run could not ping: a worker's echo service did not start
    // or the system refused it a thread.
    bool runFailed() const { return m_runFailed; }
    // The latest record of a host that answered in some run, its details as
    // far as they are known; nullptr for a host that never answered.
    const THostRecord* lastRecord(const std::string& ip) const;
    // Test seam: the clock of the verbose timestamps (default: the local time).
    void setClock(std::function<QTime()> clock) { m_clock = std::move(clock); }

private:
    struct PendingRecord
    {
        std::shared_ptr<THostRecord> record;
        bool complete;
    };
    void addRecord(const THostRecord& host);
    void recordComplete(const THostRecord* record);
    // Keeps host as the latest record of its address, with the details an
    // earlier record found where this one has none.
    void remember(const THostRecord& host);

    TSweepOptions m_options;
    FILE* m_err;
    int m_threshold;
    std::unique_ptr<TRecordWriter> m_writer;
    std::unique_ptr<THostDetails> m_details; // record formats only
    std::deque<PendingRecord> m_records; // not written yet, in the order the hosts answered
    int32_t m_gauge1Max = 100;
    int32_t m_gauge2Max = 100;
    int32_t m_gauge1 = 0;
    int32_t m_gauge2 = 0;
    bool m_closed = false;
    bool m_quiet = false;
    bool m_runFailed = false;
    std::vector<std::string> m_answered;
    std::map<std::string, THostRecord> m_lastRecords;
    std::function<void()> m_afterLog;
    std::function<QTime()> m_clock;
};

#endif // SONDRIX2_CONSOLE_CONSOLESCANVIEW_H
