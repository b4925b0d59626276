// A window stand-in for the scan controller: keeps what the controller sets
// and every log line (all levels, no display threshold).
#ifndef SONDRIX2_TESTS_RECORDINGSCANVIEW_H
#define SONDRIX2_TESTS_RECORDINGSCANVIEW_H

#include "scan/ScanController.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class RecordingScanView : public IScanView
{
public:
    struct Line
    {
        std::string text;
        int32_t level;
        std::string address; // a found host's pinged address, else empty
    };

    // The defaults stand for the window's starting state: a count of 255 hosts, gauges out of 100,
    // ping enabled and stop disabled, which idle() reports as idle.
    std::string edit1;
    double chosts = 255;
    int32_t gauge1Max = 100;
    int32_t gauge2Max = 100;
    int32_t gauge1 = 0;
    int32_t gauge2 = 0;
    std::string caption = "ping";
    bool pingEnabled = true;
    bool stopEnabled = false;
    int32_t timeoutTag = 500;
    bool noSound = true;
    int labelClears = 0;
    int logClears = 0;
    int shutdowns = 0;
    int processCalls = 0;
    // When false, Sleep only records the pause, so runs finish without waiting; set it to true to
    // wait for real.
    bool realSleep = false;
    std::vector<uint32_t> sleeps; // every pause asked for, in order
    std::vector<size_t> sleepsBeforeProcess; // pauses asked for before each ProcessMessages
    std::vector<Line> log; // LogLines: emptied by ClearLog
    // The records of found and silent hosts, in the order they came; emptied by ClearLog.
    std::vector<THostRecord> hosts;
    int runsFinished = 0;
    // Runs inside ProcessMessages with the call's number (from 1).
    std::function<void(int)> onProcess;

    std::string Edit1Text() const override { return edit1; }
    double ChostsValue() const override { return chosts; }
    void SetGauge1MaxValue(int32_t value) override { gauge1Max = value; }
    void SetGauge2MaxValue(int32_t value) override { gauge2Max = value; }
    int32_t Gauge2MaxValue() const override { return gauge2Max; }
    // Progress is clamped to 0 up to the max current at that moment: with a max of 100, 150 is
    // kept as 100 and -3 as 0.
    void SetGauge1Progress(int32_t value) override { gauge1 = std::clamp(value, 0, gauge1Max); }
    void SetGauge2Progress(int32_t value) override { gauge2 = std::clamp(value, 0, gauge2Max); }
    std::string BPingCaption() const override { return caption; }
    void SetBPingCaption(const std::string& value) override { caption = value; }
    void SetBPingEnabled(bool enabled) override { pingEnabled = enabled; }
    void SetBStopEnabled(bool enabled) override { stopEnabled = enabled; }
    int32_t PingTimeoutTag() const override { return timeoutTag; }
    bool NoSoundChecked() const override { return noSound; }
    void ClearLabelInfo() override { ++labelClears; }
    void AddLog(const std::string& text, int32_t level) override { log.push_back({ text, level, {} }); }
    void AddFoundHostLog(const std::string& text, int32_t level, const THostRecord& host) override
    {
        log.push_back({ text, level, host.Ip });
        hosts.push_back(host);
    }
    void SilentHost(const THostRecord& host) override { hosts.push_back(host); }
    void RunFinished() override { ++runsFinished; }
    // Clears the host records together with the log lines, so the two lists always describe the
    // same run.
    void ClearLog() override
    {
        log.clear();
        hosts.clear();
        ++logClears;
    }
    void ProcessMessages() override
    {
        // Pending Qt events are handled first, so reports queued by workers reach the view before
        // the call is counted and onProcess runs; a test can act at a chosen call, as
        // scan_shutdown_child does at call 200.
        QCoreApplication::processEvents();
        // Each entry is the number of pauses so far, so the gap between two entries gives the
        // pauses between those two calls.
        sleepsBeforeProcess.push_back(sleeps.size());
        ++processCalls;
        if (onProcess)
            onProcess(processCalls);
    }
    void Sleep(uint32_t ms) override
    {
        sleeps.push_back(ms);
        if (realSleep)
            QThread::msleep(ms);
    }
    void Shutdown() override { ++shutdowns; }
    bool closed = false;
    bool Closed() const override { return closed; }

    int count(const std::string& text) const
    {
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const Line& l) { return l.text == text; }));
    }
    // A line shorter than the prefix never matches, since compare looks at the line's characters
    // only.
    int countPrefix(const std::string& prefix) const
    {
        return static_cast<int>(std::count_if(
            log.begin(), log.end(), [&](const Line& l) { return l.text.compare(0, prefix.size(), prefix) == 0; }));
    }
    // Returns the texts of one level in log order, for example 3 for the lines of found hosts.
    std::vector<std::string> textsAt(int32_t level) const
    {
        std::vector<std::string> texts;
        for (const Line& l : log) {
            if (l.level == level)
                texts.push_back(l.text);
        }
        return texts;
    }
    // Idle means ping is enabled and stop is disabled.
    bool idle() const { return pingEnabled && !stopEnabled; }
};

#endif // SONDRIX2_TESTS_RECORDINGSCANVIEW_H
