// The terminal watch: the change tracker over tables of run results, the
// command line, and whole watches of the scan controller against the fake
// echo service, with their output, failed runs, sounds and stops.
#include "console/ChangeWriter.h"
#include "console/ConsoleWatch.h"
#include "console/HostChangeTracker.h"
#include "console/SweepCommand.h"
#include "platform/Beep.h"
#include "platform/Route.h"
#include "platform/Sockets.h"
#include "platform/Thread.h"
#include "tests/console/WatchScript.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <mutex>

namespace {

// Turns a space-separated run into addresses: a bare number n becomes the last part of an address
// in the fixed test network, and anything with a dot is taken whole, so "1 4" yields two addresses
// in that network and an empty run yields none.
std::vector<std::string> hostsOf(const QString& run)
{
    std::vector<std::string> hosts;
    for (const QString& n : run.split(' ', Qt::SkipEmptyParts))
        hosts.push_back(n.contains('.') ? n.toStdString() : "10.0.0." + n.toStdString());
    return hosts;
}

// Renders tracker output in the table's notation, "+" for up and "-" for down followed by the
// address with the test network prefix removed; changes keep the tracker's order, so the table
// checks ordering too.
QString changesText(const std::vector<THostChange>& changes)
{
    QStringList parts;
    for (const THostChange& change : changes) {
        parts.push_back((change.Up ? "+" : "-") + QString::fromStdString(change.Ip).remove("10.0.0."));
    }
    return parts.join(' ');
}

} // namespace

Q_DECLARE_METATYPE(TOutputFormat)

class TestConsoleWatch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tracker_data();
    void tracker();
    void parse_data();
    void parse();
    void changeTime();
    void routeCheck_data();
    void routeCheck();
    void watch_data();
    void watch();
    void formats_data();
    void formats();
    void sound();
    void runsKeepTheirInterval();
    void stop_data();
    void stop();

private:
    // Guards m_beeps, since the beep hook may be called from threads other than the test's own.
    std::mutex m_beepMutex;
    // Every tone the hook received, as frequency and duration pairs, in the order they arrived.
    QList<QPair<uint32_t, uint32_t>> m_beeps;
};

void TestConsoleWatch::init()
{
    // Cleared for each test function so beep counts never carry over.
    m_beeps.clear();
    // Replaces the real beep with a recorder; cleanup removes it again.
    platform::SetBeepHook([this](uint32_t hz, uint32_t ms) {
        const std::lock_guard lock(m_beepMutex);
        m_beeps.push_back({ hz, ms });
    });
}

void TestConsoleWatch::cleanup()
{
    platform::SetBeepHook(nullptr);
    // Clears the resolver hook as well, so a hook set during one test cannot reach the next.
    platform::SetResolverHook(nullptr);
    // Fails the test unless waitForWorkers reports success, so no work started here runs into the
    // next test.
    QVERIFY(waitForWorkers());
}

void TestConsoleWatch::tracker_data()
{
    // The number of consecutive missed runs after which a host is reported down.
    QTest::addColumn<int>("misses");
    QTest::addColumn<QStringList>("runs"); // the hosts that answered, first run first
    QTest::addColumn<QStringList>("changes"); // of each later run: +up -down

    // The first run only sets the baseline, and the same hosts in a different order give no
    // change.
    QTest::newRow("steady") << 2 << QStringList { "1 2", "2 1", "1 2" } << QStringList { "", "" };
    QTest::newRow("new host") << 2 << QStringList { "1", "1 4", "1 4" } << QStringList { "+4", "" };
    QTest::newRow("gone after two misses") << 2 << QStringList { "1 2", "1", "1", "1" }
                                           << QStringList { "", "-2", "" };
    QTest::newRow("back at its first answer") << 2 << QStringList { "1 2", "1", "1", "1", "1 2", "1 2" }
                                              << QStringList { "", "-2", "", "+2", "" };
    QTest::newRow("a single miss is nothing") << 2 << QStringList { "1 2", "1", "1 2", "1", "1 2" }
                                              << QStringList { "", "", "", "" };
    // With N = 2, a host that misses one run and answers the next never reaches two misses in a
    // row, so nothing is reported.
    QTest::newRow("flapping, N = 2") << 2 << QStringList { "1", "", "1", "", "1", "" }
                                     << QStringList { "", "", "", "", "" };
    QTest::newRow("flapping, N = 1") << 1 << QStringList { "1", "", "1", "", "1" }
                                     << QStringList { "-1", "+1", "-1", "+1" };
    QTest::newRow("N = 1, new and gone in one run") << 1 << QStringList { "1 2", "2 3", "2 3" }
                                                    << QStringList { "-1 +3", "" };
    // With N = 3, the host goes down at its third consecutive miss (the third change entry) and
    // comes back up at its first answer.
    QTest::newRow("N = 3") << 3 << QStringList { "1", "", "", "", "", "1" } << QStringList { "", "", "-1", "", "+1" };
    // An answer resets the miss count: the two misses before it no longer count, so the down comes
    // only after three new misses.
    QTest::newRow("N = 3, back after two misses") << 3 << QStringList { "1", "", "", "1", "", "", "" }
                                                  << QStringList { "", "", "", "", "", "-1" };
    QTest::newRow("new, then gone") << 2 << QStringList { "", "5", "", "" } << QStringList { "+5", "", "-5" };
    QTest::newRow("nothing at first, all at once") << 2 << QStringList { "", "3 1 2" } << QStringList { "+1 +2 +3" };
    QTest::newRow("twice in one run counts once") << 2 << QStringList { "1", "1 1 2 2" } << QStringList { "+2" };
    // Downs are listed before ups, and each group is sorted by numeric address, so .9 comes before
    // .10 where text order would put it after.
    QTest::newRow("downs first, in address order") << 1
                                                   << QStringList { "10.0.0.9 10.0.0.10 10.0.0.2",
                                                          "10.0.0.100 10.0.0.20" }
                                                   << QStringList { "-2 -9 -10 +20 +100" };
}

void TestConsoleWatch::tracker()
{
    QFETCH(int, misses);
    QFETCH(QStringList, runs);
    QFETCH(QStringList, changes);

    // Start sets the baseline without producing changes; each Feed compares one later run against
    // the tracked state.
    THostChangeTracker tracker(misses);
    tracker.Start(hostsOf(runs.first()));
    QStringList got;
    for (qsizetype i = 1; i < runs.size(); ++i)
        got.push_back(changesText(tracker.Feed(hostsOf(runs[i]))));
    QCOMPARE(got, changes);
}

void TestConsoleWatch::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("misses");
    QTest::addColumn<bool>("notify");
    QTest::addColumn<QString>("error");

    // Without --watch the sweep runs once: WatchSeconds stays 0, Misses defaults to 2 and Notify
    // to false.
    QTest::newRow("one run") << QStringList { "--sweep", "a" } << 0 << 2 << false << "";
    QTest::newRow("watch") << QStringList { "--sweep", "a", "--watch", "30" } << 30 << 2 << false << "";
    // Watch options may come before --sweep, and both the "=value" form and the separate-argument
    // form are accepted.
    QTest::newRow("every watch option") << QStringList { "--notify", "--watch=1", "--misses", "3", "--sweep", "a" }
                                        << 1 << 3 << true << "";
    QTest::newRow("watch 0") << QStringList { "--sweep", "a", "--watch", "0" } << 0 << 2 << false
                             << "--watch needs a whole number of seconds from 1 to 2147483647, not '0'";
    QTest::newRow("watch 1.5") << QStringList { "--sweep", "a", "--watch", "1.5" } << 0 << 2 << false
                               << "--watch needs a whole number of seconds from 1 to 2147483647, not '1.5'";
    QTest::newRow("watch missing") << QStringList { "--sweep", "a", "--watch" } << 0 << 2 << false
                                   << "--watch needs SECONDS";
    QTest::newRow("watch twice") << QStringList { "--sweep", "a", "--watch", "1", "--watch", "2" } << 0 << 2 << false
                                 << "--watch given twice";
    // Even though --watch 1 is valid here, the expected WatchSeconds is 0: after a usage error the
    // options keep their defaults.
    QTest::newRow("misses 0") << QStringList { "--sweep", "a", "--watch", "1", "--misses", "0" } << 0 << 2 << false
                              << "--misses needs a whole number of runs from 1 to 2147483647, not '0'";
    // --misses and --notify are both rejected unless --watch is given too.
    QTest::newRow("misses without watch") << QStringList { "--sweep", "a", "--misses", "3" } << 0 << 2 << false
                                          << "--misses is for a watch: give --watch SECONDS";
    QTest::newRow("notify without watch") << QStringList { "--sweep", "a", "--notify" } << 0 << 2 << false
                                          << "--notify is for a watch: give --watch SECONDS";
    QTest::newRow("notify with a value") << QStringList { "--sweep", "a", "--watch", "1", "--notify=yes" } << 0 << 2
                                         << false << "--notify takes no value";
}

void TestConsoleWatch::parse()
{
    QFETCH(QStringList, args);
    QFETCH(int, seconds);
    QFETCH(int, misses);
    QFETCH(bool, notify);
    QFETCH(QString, error);

    std::vector<std::string> list;
    for (const QString& arg : args)
        list.push_back(arg.toStdString());
    // Every row is a sweep command line, the error rows included; only ParseSweepCommand tells
    // them apart.
    QVERIFY(IsSweepCommandLine(list));
    const TSweepCommand command = ParseSweepCommand(list);
    QCOMPARE(QString::fromStdString(command.error), error);
    // A non-empty error text must come with the UsageError kind, and an empty one with Sweep.
    QCOMPARE(command.kind, error.isEmpty() ? TSweepCommand::Kind::Sweep : TSweepCommand::Kind::UsageError);
    QCOMPARE(command.options.WatchSeconds, seconds);
    QCOMPARE(command.options.Misses, misses);
    QCOMPARE(command.options.Notify, notify);
}

void TestConsoleWatch::changeTime()
{
    // The caller's TZ is saved here and restored at the end, so the zone changes do not leak into
    // later tests.
    const QByteArray saved = qgetenv("TZ");
    const std::time_t time = 1797428201; // 2026-12-16T13:36:41Z
    qputenv("TZ", "UTC");
    // tzset follows each change because the C library reads TZ into its cached zone only when
    // tzset is called.
    tzset();
    // One instant is rendered in three zones: the wall time moves with the zone, and the offset is
    // written as signed hours and minutes with a colon.
    QCOMPARE(QString::fromStdString(ChangeTimeText(time)), QString("2026-12-16T13:36:41+00:00"));
    qputenv("TZ", "<+0530>-5:30");
    tzset();
    QCOMPARE(QString::fromStdString(ChangeTimeText(time)), QString("2026-12-16T19:06:41+05:30"));
    // In POSIX TZ syntax the offset after the name is positive west of UTC, so 3 here means three
    // hours behind, which is written as -03:00.
    qputenv("TZ", "<-03>3");
    tzset();
    QCOMPARE(QString::fromStdString(ChangeTimeText(time)), QString("2026-12-16T10:36:41-03:00"));
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}

void TestConsoleWatch::routeCheck_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("error");

    // Loopback addresses have a route, so RouteError returns 0.
    QTest::newRow("loopback") << "127.0.0.1" << 0;
    QTest::newRow("loopback network") << "127.0.0.77" << 0;
    // A scoped address naming an interface that does not exist gives ENODEV.
    QTest::newRow("zone of an interface that is gone") << "fe80::1%sxgone0" << ENODEV;
    // RouteError takes only numeric addresses: a host name or an empty string gives EINVAL instead
    // of being resolved.
    QTest::newRow("a name is no address") << "livehost" << EINVAL;
    QTest::newRow("empty") << "" << EINVAL;
}

// The check before a later run: whether there is a route at all, sending nothing.
void TestConsoleWatch::routeCheck()
{
    QFETCH(QString, address);
    QFETCH(int, error);
    QCOMPARE(platform::RouteError(address.toStdString()), error);
}

void TestConsoleWatch::watch_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("misses");
    QTest::addColumn<QStringList>("script");
    // out is compared after withoutStamps has run on it, so change lines appear here as "down" or
    // "up" followed by the address.
    QTest::addColumn<QString>("out"); // change lines without their timestamps
    QTest::addColumn<QString>("err");

    // With Count 4 on the network target, the first run tries four addresses and prints the hosts
    // that answered.
    const QString first13 = "127.0.0.1-127.0.0.4\nattempting 4 pings\n127.0.0.1\n127.0.0.3\n2 hosts found\n";
    const QString network = "127.0.0.0";
    QTest::newRow("steady: the first run's output only")
        << network << 2 << QStringList { "1 3", "3 1", "1 3", "1 3" } << first13 << "";
    QTest::newRow("down after two misses, up at its first answer")
        << network << 2 << QStringList { "1 3", "1", "1", "1", "1 3", "1 3" }
        << first13 + "down 127.0.0.3\nup 127.0.0.3\n"
        << "";
    QTest::newRow("a single miss is not reported")
        << network << 2 << QStringList { "1 3", "1", "1 3", "3", "1 3" } << first13 << "";
    QTest::newRow("N = 1: every miss") << network << 1 << QStringList { "1 3", "1", "1 3" }
                                       << first13 + "down 127.0.0.3\nup 127.0.0.3\n"
                                       << "";
    QTest::newRow("N = 3") << network << 3 << QStringList { "1 3", "1", "1", "1", "1 3 4" }
                           << first13 + "down 127.0.0.3\nup 127.0.0.3\nup 127.0.0.4\n"
                           << "";
    QTest::newRow("new and gone in one run")
        << network << 1 << QStringList { "1 3", "2 3" } << first13 + "down 127.0.0.1\nup 127.0.0.2\n"
        << "";
    // Rows with "!" expect one kDenied line on err for each such run, and neither the output nor
    // the miss counts change.
    QTest::newRow("failed runs change nothing")
        << network << 2 << QStringList { "1 3", "!", "!", "!", "1 3" } << first13 << kDenied + kDenied + kDenied;
    // The miss count survives failed runs: one miss before the two failed runs and one after them
    // make two consecutive misses, so the host goes down at the last run.
    QTest::newRow("failed runs are no misses")
        << network << 2 << QStringList { "1 3", "1", "!", "!", "1" } << first13 + "down 127.0.0.3\n"
        << kDenied + kDenied;
    // When the first run fails, the baseline is empty, so a host that answers later comes up as
    // new.
    QTest::newRow("the first run failed: its hosts come up later")
        << network << 2 << QStringList { "!", "1" }
        << "127.0.0.1-127.0.0.4\nattempting 4 pings\n" + kDenied.mid(10) + "0 hosts found\nup 127.0.0.1\n"
        << kDenied;
    // Each "?" run writes a resolve error to err and counts as no miss, so the host is never
    // reported down.
    QTest::newRow("a name that stops resolving")
        << "livehost" << 2 << QStringList { "7", "?", "?", "?", "7" } << "pinging single host\nlivehost\n1 hosts found\n"
        << "sondrix2: Unable to resolve livehost\nsondrix2: Unable to resolve livehost\n"
           "sondrix2: Unable to resolve livehost\n";
    // Empty runs after the name has resolved are misses of its address, and the change lines name
    // the address rather than the name.
    QTest::newRow("a name's address goes and comes back")
        << "livehost" << 2 << QStringList { "7", "", "", "7" }
        << "pinging single host\nlivehost\n1 hosts found\ndown 127.0.0.7\nup 127.0.0.7\n"
        << "";
}

void TestConsoleWatch::watch()
{
    QFETCH(QString, target);
    QFETCH(int, misses);
    QFETCH(QStringList, script);
    QFETCH(QString, out);
    QFETCH(QString, err);

    TSweepOptions options;
    options.Target = target.toStdString();
    options.Count = 4;
    options.WatchSeconds = 1;
    options.Misses = misses;
    ScriptedWatch watch;
    watch.script = script;
    // Every scripted watch in these tests is expected to end with status 130.
    QCOMPARE(watch.run(options), 130);

    QString printed = contents(watch.streams.out);
    // QVERIFY2 prints the whole output if withoutStamps reports failure.
    QVERIFY2(withoutStamps(printed), qPrintable(printed));
    QCOMPARE(printed, out);
    QCOMPARE(contents(watch.streams.err), err);
    // No worker beeps without --sound.
    QCOMPARE(m_beeps.size(), 0);
}

void TestConsoleWatch::formats_data()
{
    QTest::addColumn<TOutputFormat>("format");
    QTest::addColumn<QString>("out"); // R a round trip, T a record's time, E the run's length

    // The fields every record ends with; name is null because this test turns names off.
    const QString fields = "\"name\":null,\"mac\":null,\"vendor\":null,\"time\":\"T\"";
    // Builds one record line of the given kind: an up host carries rtt and ttl, and a down host
    // has null in both.
    auto host = [&](const char* kind, int n, bool up) {
        return QString("{\"%1\":{\"ip\":\"127.0.0.%2\",\"family\":\"ipv4\",\"target\":\"127.0.0.%2\",\"state\":\"%3\",")
                   .arg(kind)
                   .arg(n)
                   .arg(up ? "up" : "down")
            + (up ? "\"rtt_ms\":R,\"ttl\":64," : "\"rtt_ms\":null,\"ttl\":null,") + fields + "}}\n";
    };
    // The first run writes one record per host and then a summary; later runs write change
    // records, with 3 down at the third run and then 3 and 4 up at the fourth.
    QTest::newRow("jsonl") << TOutputFormat::Jsonl
                           << host("host", 1, true) + host("host", 3, true)
            + "{\"summary\":{\"target\":\"127.0.0.0\",\"tried\":4,\"up\":2,\"elapsed_ms\":E}}\n"
            + host("change", 3, false) + host("change", 3, true) + host("change", 4, true);
    // CSV writes its header once and no summary row, and writes each change as an ordinary row
    // with empty rtt and ttl when the host is down.
    QTest::newRow("csv") << TOutputFormat::Csv
                         << "ip,state,rtt_ms,ttl,name,mac,vendor,time\r\n127.0.0.1,up,R,64,,,,T\r\n"
                            "127.0.0.3,up,R,64,,,,T\r\n127.0.0.3,down,,,,,,T\r\n127.0.0.3,up,R,64,,,,T\r\n"
                            "127.0.0.4,up,R,64,,,,T\r\n";
}

// The record formats: the first run's records, then each change as the
// host's record with its new state.
void TestConsoleWatch::formats()
{
    QFETCH(TOutputFormat, format);
    QFETCH(QString, out);

    TSweepOptions options;
    options.Target = "127.0.0.0";
    options.Count = 4;
    options.WatchSeconds = 1;
    options.Format = format;
    // Turning names off keeps the name field null, so the expected output stays fixed.
    options.Names = false;
    ScriptedWatch watch;
    watch.script = QStringList { "1 3", "1", "1", "1 3 4" };
    QCOMPARE(watch.run(options), 130);

    QString printed = contents(watch.streams.out);
    // Times are replaced before round trips, because the time's fractional seconds would otherwise
    // also match the round-trip pattern.
    printed.replace(QRegularExpression("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d"), "T");
    // Round trips vary from run to run, so any number with three decimals becomes R.
    printed.replace(QRegularExpression("\\b\\d+\\.\\d{3}\\b"), "R");
    printed.replace(QRegularExpression("\"elapsed_ms\":\\d+"), "\"elapsed_ms\":E");
    QCOMPARE(printed, out);
    QCOMPARE(contents(watch.streams.err), QString());
}

// --sound: the first run beeps as a sweep does; later runs only for changes:
// the found beep for up, a falling tone for down.
void TestConsoleWatch::sound()
{
    TSweepOptions options;
    options.Target = "127.0.0.0";
    options.Count = 4;
    options.WatchSeconds = 1;
    options.Sound = true;
    ScriptedWatch watch;
    watch.script = QStringList { "1 3", "1", "1", "1", "1 3 4" };
    QCOMPARE(watch.run(options), 130);

    const std::lock_guard lock(m_beepMutex);
    // Two beeps for the first run's two hosts, three for host 3 going down at the third run, and
    // two for hosts 3 and 4 coming up at the fifth run.
    QCOMPARE(m_beeps.size(), 2 + 3 + 2);
    QList<QPair<uint32_t, uint32_t>> firstRun = m_beeps.mid(0, 2);
    // The test does not fix the order of the first run's two beeps, so it sorts them before
    // comparing.
    std::sort(firstRun.begin(), firstRun.end());
    using Tone = QPair<uint32_t, uint32_t>;
    QCOMPARE(firstRun, (QList<Tone> { { 440, 8 }, { 480, 8 } }));
    // After the first run the order is fixed: the falling three-tone down comes first, then the
    // two up beeps.
    QCOMPARE(m_beeps.mid(2), (QList<Tone> { { 880, 40 }, { 660, 40 }, { 440, 40 }, { 440, 8 }, { 480, 8 } }));
}

// Runs start an interval apart, however short each run is: never in a burst.
void TestConsoleWatch::runsKeepTheirInterval()
{
    TSweepOptions options;
    options.Target = "127.0.0.1";
    options.WatchSeconds = 1;
    ScriptedWatch watch;
    // Four single-host runs give three intervals between the first start and the last.
    watch.script = QStringList { "1", "1", "1", "1" };
    QElapsedTimer elapsed;
    elapsed.start();
    // The 250 ms interval replaces WatchSeconds; the runs themselves are quick, so only the
    // interval keeps the total at 750 ms or more.
    QCOMPARE(watch.run(options, std::chrono::milliseconds(250)), 130);
    QVERIFY2(elapsed.elapsed() >= 3 * 250, qPrintable(QString::number(elapsed.elapsed())));
}

void TestConsoleWatch::stop_data()
{
    QTest::addColumn<int>("stopAfterRun"); // 0: during the first run
    QTest::addColumn<bool>("duringRun");
    QTest::addColumn<int>("status");

    QTest::newRow("during the first run") << 0 << true << 143;
    QTest::newRow("while waiting for the next run") << 1 << false << 130;
    QTest::newRow("during a later run") << 2 << true << 143;
}

// A stop ends the watch at once, wherever it is, with the stop's status.
void TestConsoleWatch::stop()
{
    QFETCH(int, stopAfterRun);
    QFETCH(bool, duringRun);
    QFETCH(int, status);

    // The fake answers only the first address, so a completed first run finds one host.
    FakeIcmpService fake;
    fake.setAnswer("127.0.0.1", FakeIcmpService::reply());
    TSweepOptions options;
    options.Target = "127.0.0.0";
    options.Count = 3;
    // The hour-long WatchSeconds and the 20 s timeout are far above the 5 s bound below, so a stop
    // that waited for either one would fail the test.
    options.WatchSeconds = 3600;
    options.TimeoutMs = 20000;
    Streams streams;
    QElapsedTimer elapsed;
    QString out, err;
    {
        TConsoleWatch watch(options, streams.out, streams.err);
        // A 10 ms interval reaches the next run almost at once, while an hour-long one keeps the
        // watch waiting.
        watch.setInterval(std::chrono::milliseconds(duringRun ? 10 : 3600 * 1000));
        // For a stop during a run, the fake is reset to answer nothing for 20 s, so the run is
        // still going when Stop fires 200 ms later.
        auto stopSoon = [&] {
            if (duringRun) {
                fake.reset();
                fake.setDefaultAnswer(FakeIcmpService::noReply(20000));
            }
            QTimer::singleShot(200, [&] {
                // elapsed starts at the Stop call, so the check below measures only how long the
                // stop itself took.
                elapsed.start();
                watch.Stop(status);
            });
        };
        // Run 0 means the stop must land in the first run, so it is armed before Run starts.
        if (stopAfterRun == 0)
            stopSoon();
        // Called after each finished run with that run's number; the matching run arms the stop.
        watch.setAfterRun([&](int run) {
            if (run == stopAfterRun)
                stopSoon();
        });
        // Run returns the status that was passed to Stop.
        QCOMPARE(watch.Run(), status);
        QVERIFY2(elapsed.elapsed() < 5000, qPrintable(QString::number(elapsed.elapsed())));
        // The program ends here. What the cancelled workers still report
        // while the test reaps them below is never read by anyone.
        out = contents(streams.out);
        err = contents(streams.err);
        // Stopping the fake before waiting lets workers that are still waiting on it finish.
        fake.stop();
        QVERIFY(waitForWorkers());
    }
    // Three addresses are tried; a stop in the first run leaves only this header, and otherwise
    // the first run's one found host follows it.
    const QString header = "127.0.0.1-127.0.0.3\nattempting 3 pings\n";
    QCOMPARE(out, stopAfterRun == 0 ? header : header + "127.0.0.1\n1 hosts found\n");
    QCOMPARE(err, QString());
}

QTEST_GUILESS_MAIN(TestConsoleWatch)
#include "tst_consolewatch.moc"
