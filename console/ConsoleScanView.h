// TConsoleScanView: the scan controller's view in the terminal. The log lines
// that pass the activity log's threshold for the chosen options go to the
// output stream, one per line, LF-ended, exactly as the window's log would
// keep them (verbose lines with the same "ss zzz " timestamp). The engine's
// start-up failures, which the log reports once per run, also go to the error
// stream. The gauges and buttons are only remembered. UI thread only.
#ifndef SONDRIX2_CONSOLE_CONSOLESCANVIEW_H
#define SONDRIX2_CONSOLE_CONSOLESCANVIEW_H

#include "console/SweepCommand.h"
#include "scan/ScanController.h"

#include <QTime>

#include <cstdio>
#include <functional>

class TConsoleScanView : public IScanView
{
public:
    TConsoleScanView(const TSweepOptions& options, FILE* out, FILE* err);

    std::string Edit1Text() const override { return m_options.Target; }
    // The network's host count; a single host is a one-host run, so that it
    // ends with its summary.
    double ChostsValue() const override;
    void SetGauge1MaxValue(int32_t value) override { m_gauge1Max = value; }
    void SetGauge2MaxValue(int32_t value) override { m_gauge2Max = value; }
    int32_t Gauge2MaxValue() const override { return m_gauge2Max; }
    void SetGauge1Progress(int32_t value) override { m_gauge1 = value; }
    void SetGauge2Progress(int32_t value) override { m_gauge2 = value; }
    std::string BPingCaption() const override { return m_caption; }
    void SetBPingCaption(const std::string& caption) override { m_caption = caption; }
    void SetBPingEnabled(bool) override { }
    void SetBStopEnabled(bool) override { }
    int32_t PingTimeoutTag() const override { return m_options.TimeoutMs; }
    bool NoSoundChecked() const override { return !m_options.Sound; }
    void ClearLabelInfo() override { }
    void AddLog(const std::string& text, int32_t level) override;
    void ClearLog() override { }
    void ProcessMessages() override;
    void Sleep(uint32_t ms) override;
    // There is no window to close: a sweep is one run.
    void Shutdown() override { m_closed = true; }
    bool Closed() const override { return m_closed; }

    // The sweep has been given up (a signal): the spawning loop then ends.
    void setClosed() { m_closed = true; }
    // Called after every line the controller reports, whatever its level.
    void setAfterLog(std::function<void()> afterLog) { m_afterLog = std::move(afterLog); }
    // Test seam: the clock of the verbose timestamps (default: the local time).
    void setClock(std::function<QTime()> clock) { m_clock = std::move(clock); }

private:
    TSweepOptions m_options;
    FILE* m_out;
    FILE* m_err;
    int m_threshold;
    int32_t m_gauge1Max = 100;
    int32_t m_gauge2Max = 100;
    int32_t m_gauge1 = 0;
    int32_t m_gauge2 = 0;
    std::string m_caption = "ping";
    bool m_closed = false;
    std::function<void()> m_afterLog;
    std::function<QTime()> m_clock;
};

#endif // SONDRIX2_CONSOLE_CONSOLESCANVIEW_H
