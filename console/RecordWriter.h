// The terminal sweep's output formats, one writer each behind one interface:
//
//   text   the log's lines as the window keeps them (the records are not printed)
//   jsonl  one JSON object per line: {"host":{...}} per record, then
//          {"summary":{...}}; an unknown value is null
//   csv    RFC 4180: the header line, then one row per record; lines end in CR LF
//
// A record's fields and their order come from HostFields() (hosts/HostRecord.h).
// Texts from outside (names, vendors) come out valid UTF-8: escaped in JSON,
// quoted in CSV where they need it. Every line is flushed as it is written.
#ifndef SONDRIX2_CONSOLE_RECORDWRITER_H
#define SONDRIX2_CONSOLE_RECORDWRITER_H

#include "console/SweepCommand.h"
#include "hosts/HostRecord.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct TRunSummary
{
    std::string Target;
    int32_t Tried = 0; // hosts whose worker started
    int32_t Up = 0; // hosts that answered
    int64_t ElapsedMs = 0; // from the start of the run to its summary
};

class TRecordWriter
{
public:
    virtual ~TRecordWriter() = default;

    // False for the text format, which prints the log's lines instead.
    virtual bool WritesRecords() const { return true; }
    // A line the log keeps at the chosen level, without its line break.
    virtual void LogLine(const std::string& line) { (void)line; }
    virtual void Host(const THostRecord& host) = 0;
    virtual void Summary(const TRunSummary& summary) = 0;
};

std::unique_ptr<TRecordWriter> MakeRecordWriter(TOutputFormat format, FILE* out);

// A named list of values, as one JSON line writes it: {"kind":{"name":value,...}}.
using TJsonFields = std::vector<std::pair<std::string, THostValue>>;
std::string JsonObjectLine(const std::string& kind, const TJsonFields& fields);
// The pieces, for the writers of other kinds of lines.
std::string JsonString(const std::string& text); // quoted and escaped, valid UTF-8
std::string CsvField(const THostValue& value); // empty for null, quoted where needed
TJsonFields HostJsonFields(const THostRecord& host);
std::string CsvHeaderLine(); // without its line break
std::string CsvHostLine(const THostRecord& host); // without its line break

#endif // SONDRIX2_CONSOLE_RECORDWRITER_H
