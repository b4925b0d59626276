// The terminal mode's command line:
//
//   sondrix2 --sweep TARGET [--count N] [--timeout MS] [--verbose] [--also-failed] [--sound]
//            [--format text|jsonl|csv] [--no-names]
//            [--watch SECONDS [--misses N] [--notify]]
//   sondrix2 --help | --version
//
// A command line that holds one of these options runs in the terminal; any
// other starts the window. Values follow their option as the next argument or
// after "=" (--count=20).
#ifndef SONDRIX2_CONSOLE_SWEEPCOMMAND_H
#define SONDRIX2_CONSOLE_SWEEPCOMMAND_H

#include "hosts/VendorRegistry.h"

#include <cstdint>
#include <string>
#include <vector>

// text: the log's lines; jsonl and csv: one record per host (RecordWriter.h).
enum class TOutputFormat { Text, Jsonl, Csv };

struct TSweepOptions
{
    std::string Target; // one host (name or dotted address) or a class-C network ending in ".0"
    int32_t Count = 255; // hosts of a network to try, 1 to 255; a single host is always one
    int32_t TimeoutMs = 500; // echo timeout, 1 ms and up
    bool Verbose = false; // every line, time-stamped
    bool AlsoFailed = false; // the result lines of silent hosts as well
    bool Sound = false; // the found beeps
    TOutputFormat Format = TOutputFormat::Text;
    bool Names = true; // reverse lookups for the records (jsonl, csv)
    std::string VendorDirectory = TVendorRegistry::kDefaultDirectory; // the IEEE registry files
    int32_t WatchSeconds = 0; // 0: one run; else a run every that many seconds, until a signal
    int32_t Misses = 2; // a watched host is down after missing this many runs in a row
    bool Notify = false; // a watch's changes also as desktop notifications
};

struct TSweepCommand
{
    enum class Kind { Sweep, Help, Version, UsageError };
    Kind kind = Kind::UsageError;
    TSweepOptions options; // Sweep
    std::string error; // UsageError: what is wrong, one line
};

// True when args (the arguments after the program name) ask for the terminal
// mode: one of them is an option of the list above.
bool IsSweepCommandLine(const std::vector<std::string>& args);

TSweepCommand ParseSweepCommand(const std::vector<std::string>& args);

// The window's command line holds Qt's own options only (-platform NAME,
// -style NAME, -reverse, ...); it is checked before any display is opened.
// Empty when args (the arguments after the program name) are such options,
// else what is wrong, one line.
std::string WindowCommandLineError(const std::vector<std::string>& args);

// "usage: sondrix2 --sweep TARGET ...", one line without a line break.
std::string SweepUsageLine();
// The --help text, every line ended by LF.
std::string SweepHelpText();
// The --version line, without a line break.
std::string SweepVersionLine();

#endif // SONDRIX2_CONSOLE_SWEEPCOMMAND_H
