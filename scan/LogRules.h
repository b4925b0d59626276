// The activity log's rules, shared by every face that shows its lines: the
// window's log and the terminal sweep keep and stamp the same lines.
//
// Levels: 0 trace ("Thread create ", "Thread execute: ", "TERMINATE ",
// "TERMINATED : "), 2 per-host result lines and hints, 3 the address of a
// host that answered, 5 headings, the summary, the info text, command echoes
// and empty separator lines.
#ifndef SONDRIX2_SCAN_LOGRULES_H
#define SONDRIX2_SCAN_LOGRULES_H

#include <QString>
#include <QTime>

#include <optional>

// The display threshold for the two log options: 0 when verbose (lines then
// carry an "ss zzz " timestamp), else 2 when failed hosts are shown, else 3.
int LogThreshold(bool verbose, bool alsoBad);
// The local time of day, to the millisecond, in the time zone read when the
// program started or at the last LocalTimeChanged.
QTime LocalTimeNow();
// Reads the system's time zone again (each run does, when its log is cleared).
void LocalTimeChanged();
// The line the log keeps for text at level under threshold, with now as its
// timestamp when the threshold is 0; nothing when the line is dropped (below
// the threshold, or blank after the timestamp step).
std::optional<QString> KeptLogLine(const QString& text, int level, int threshold, const QTime& now);

#endif // SONDRIX2_SCAN_LOGRULES_H
