// How a watch prints the changes of one run: one writer per output format,
// each change on a line of its own, written and flushed at the end of the run.
// A change is the host's record with its new state and the time of the change:
//
//   text:   2026-12-16T13:50:01+00:00 up 198.51.100.12
//   jsonl:  {"change":{"ip":"198.51.100.12",...,"state":"up",...,"time":"..."}}
//           (the fields of a host record; unknown ones null)
//   csv:    the host's row under the header the first run printed
#ifndef SONDRIX2_CONSOLE_CHANGEWRITER_H
#define SONDRIX2_CONSOLE_CHANGEWRITER_H

#include "console/SweepCommand.h"
#include "hosts/HostRecord.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

class IChangeWriter
{
public:
    virtual ~IChangeWriter() = default;
    virtual void WriteChanges(const std::vector<THostRecord>& changes) = 0;
};

std::unique_ptr<IChangeWriter> MakeChangeWriter(TOutputFormat format, FILE* out);

// "2026-12-16T13:50:01+00:00": local time with its offset from UTC.
std::string ChangeTimeText(std::time_t time);

#endif // SONDRIX2_CONSOLE_CHANGEWRITER_H
