// A watch of the scan controller against the fake echo service, run by a
// script, and what the tests read from its output.
#ifndef SONDRIX2_TESTS_CONSOLE_WATCHSCRIPT_H
#define SONDRIX2_TESTS_CONSOLE_WATCHSCRIPT_H

#include "console/ConsoleWatch.h"
#include "platform/Sockets.h"
#include "platform/Thread.h"
#include "tests/console/ConsoleTestStreams.h"
#include "tests/support/FakeIcmpService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <arpa/inet.h>
#include <chrono>

inline const QRegularExpression kStamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d "),
    QRegularExpression::MultilineOption);

// The output with each change line's timestamp taken off; false when a
// change line has none.
inline bool withoutStamps(QString& text)
{
    for (const QString& line : text.split('\n')) {
        const bool change = line.contains(QRegularExpression(" (up|down) [0-9.]+$"));
        if (change && !kStamp.match(line).hasMatch())
            return false;
    }
    text.remove(kStamp);
    return true;
}

inline const QString kDenied = QStringLiteral("sondrix2: Unable to get ping handle: ICMP not permitted: Operation not "
                                       "permitted (ping sockets need a group inside net.ipv4.ping_group_range, raw "
                                       "sockets need CAP_NET_RAW); see README\n");

inline bool waitForWorkers()
{
    QDeadlineTimer deadline(10000);
    while (platform::RunningThreadCount() > 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return platform::RunningThreadCount() == 0;
}

// A watch of 127.0.0.1 to 127.0.0.N (or of a name that resolves to
// 127.0.0.7) against the fake echo service, run by a script of one step per
// run: the host numbers that answer, "!" for an echo service that refuses,
// "?" for a name that does not resolve. The watch stops (130) after the last step.
struct ScriptedWatch
{
    FakeIcmpService fake;
    Streams streams;
    bool resolves = true;
    QStringList script;

    void apply(const QString& step)
    {
        fake.reset();
        fake.setCreateFails(step == "!");
        resolves = step != "?";
        for (const QString& n : step.split(' ', Qt::SkipEmptyParts)) {
            if (n != "!" && n != "?")
                fake.setAnswer("127.0.0." + n.toStdString(), FakeIcmpService::reply());
        }
    }

    int run(TSweepOptions options, std::chrono::milliseconds interval = std::chrono::milliseconds(20))
    {
        platform::SetResolverHook([this](const std::string& name, std::string& officialName, uint32_t& address) {
            if (name != "livehost" || !resolves)
                return platform::WSAHOST_NOT_FOUND;
            officialName = name;
            address = inet_addr("127.0.0.7");
            return 0;
        });
        options.TimeoutMs = 50;
        apply(script.value(0));
        TConsoleWatch watch(options, streams.out, streams.err);
        watch.setInterval(interval);
        watch.setAfterRun([&](int run) {
            if (run < script.size())
                apply(script[run]);
            else
                watch.Stop(130);
        });
        return watch.Run();
    }
};

#endif // SONDRIX2_TESTS_CONSOLE_WATCHSCRIPT_H
