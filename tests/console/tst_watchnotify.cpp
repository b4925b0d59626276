// --notify of the terminal watch against a fake notification service on a
// private session bus that the test starts. The bus and the service are
// processes of their own, so this test runs apart from the instrumented ones:
// a child started from an instrumented process upsets the thread checker.
#include "console/ConsoleWatch.h"
#include "tests/console/WatchScript.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>

namespace {

// A child of this test ends with it, even when the test is killed.
void endWithParent(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

} // namespace

class TestWatchNotify : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void notify();

private:
    QTemporaryDir m_busDir;
    QProcess m_bus;
};

void TestWatchNotify::initTestCase()
{
    // Set before anything asks for the session bus.
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        QSKIP("dbus-daemon is not installed (scripts/deps.sh --test)");
    m_bus.setProgram(daemon);
    endWithParent(m_bus);
    m_bus.setArguments({ "--session", "--nofork", "--nopidfile", "--print-address=1",
        "--address=unix:dir=" + m_busDir.path() });
    m_bus.start();
    QVERIFY(m_bus.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 10000);
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.readLine().trimmed());
}

void TestWatchNotify::cleanupTestCase()
{
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }
}

void TestWatchNotify::cleanup()
{
    platform::SetResolverHook(nullptr);
    QVERIFY(waitForWorkers());
}

// --notify against a fake notification service on the test's own session
// bus: without the service, one line at the start and the watch goes on;
// with it, one notification per change, one summary for several at once.
void TestWatchNotify::notify()
{
    TSweepOptions options;
    options.Target = "127.0.0.0";
    options.Count = 4;
    options.WatchSeconds = 1;
    options.Notify = true;
    options.Misses = 1;
    {
        ScriptedWatch watch;
        watch.script = QStringList { "1", "1 2" };
        QCOMPARE(watch.run(options), 130);
        const QString err = contents(watch.streams.err);
        QVERIFY2(err.startsWith("sondrix2: --notify: no notification service on the session bus: "), qPrintable(err));
        QVERIFY2(err.endsWith("; watching without notifications\n") && err.count('\n') == 1, qPrintable(err));
        QString out = contents(watch.streams.out);
        QVERIFY(withoutStamps(out));
        QVERIFY2(out.endsWith("1 hosts found\nup 127.0.0.2\n"), qPrintable(out));
    }

    QProcess service;
    endWithParent(service);
    service.start(QCoreApplication::applicationDirPath() + "/fake_notification_service");
    QVERIFY(service.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(service.canReadLine(), 10000);
    QCOMPARE(service.readLine(), QByteArray("ready\n"));

    ScriptedWatch watch;
    watch.script = QStringList { "1 3", "1 3", "1", "1 3", "2 4", "2 4" };
    QCOMPARE(watch.run(options), 130);
    QCOMPARE(contents(watch.streams.err), QString());
    QString out = contents(watch.streams.out);
    QVERIFY(withoutStamps(out));
    QVERIFY2(out.endsWith("2 hosts found\ndown 127.0.0.3\nup 127.0.0.3\ndown 127.0.0.1\ndown 127.0.0.3\n"
                          "up 127.0.0.2\nup 127.0.0.4\n"),
        qPrintable(out));

    QStringList calls;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            while (service.canReadLine())
                calls.push_back(QString::fromUtf8(service.readLine()).trimmed());
            return calls.size() >= 3;
        }(),
        10000);
    QCOMPARE(calls.size(), 3);
    const QString stamp = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d";
    const QStringList expected {
        "Sondrix2\\|sondrix2\\|127\\.0\\.0\\.3 down\\|" + stamp
            + ", watch of 127\\.0\\.0\\.0\\|network\\.disconnected\\|sondrix2\\|-1",
        "Sondrix2\\|sondrix2\\|127\\.0\\.0\\.3 up\\|" + stamp
            + ", watch of 127\\.0\\.0\\.0\\|network\\.connected\\|sondrix2\\|-1",
        "Sondrix2\\|sondrix2\\|4 hosts changed: 2 up, 2 down\\|127\\.0\\.0\\.1 down\\\\n127\\.0\\.0\\.3 "
        "down\\\\n127\\.0\\.0\\.2 up\\\\n127\\.0\\.0\\.4 up\\\\n"
            + stamp + ", watch of 127\\.0\\.0\\.0\\|network\\|sondrix2\\|-1",
    };
    for (int i = 0; i < 3; ++i) {
        const QRegularExpression pattern("^" + expected[i] + "$");
        QVERIFY2(pattern.match(calls[i]).hasMatch(), qPrintable(calls[i]));
    }
    service.terminate();
    QVERIFY(service.waitForFinished(5000));
}

QTEST_GUILESS_MAIN(TestWatchNotify)
#include "tst_watchnotify.moc"
