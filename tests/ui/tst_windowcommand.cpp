// The window's start: its command line is checked before any display is
// opened, and a display that cannot be reached is named in one line.
#include "ui/DisplayCheck.h"
#include "console/SweepCommand.h"

#include <QApplication>
#include <QtTest>

#include <string>
#include <vector>

namespace {

std::vector<std::string> toArgs(const QStringList& list)
{
    std::vector<std::string> args;
    for (const QString& arg : list)
        args.push_back(arg.toStdString());
    return args;
}

QStringList g_messages;

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages << text;
}

} // namespace

class TestWindowCommand : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void qtTakesTheOptionsLetThrough();
    void noDisplayLine_data();
    void noDisplayLine();
    void messagesHeldUntilTheApplicationIsMade();
};

// Each row gives the arguments after the program name and the error expected for them, where an
// empty error means the line is accepted. A Qt option that wants a value must get it as the next
// argument, so "-platform=offscreen" is refused while "-style=fusion" passes.
void TestWindowCommand::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");

    QTest::newRow("nothing") << QStringList {} << "";
    QTest::newRow("Qt's options, one dash or two, value after = where Qt takes it") << QStringList { "-platform", "xcb",
        "--style", "fusion", "-style=fusion", "-reverse", "--display", ":0", "-qmljsdebugger=port:1", "-geometry",
        "10x10" } << "";
    // A bare target is refused, and the message offers the --sweep form with that same text.
    QTest::newRow("a target without --sweep") << QStringList { "10.0.0.0" }
                                              << "unexpected argument '10.0.0.0'; to sweep it from the terminal: "
                                                 "sondrix2 --sweep 10.0.0.0";
    QTest::newRow("a lone dash") << QStringList { "-" }
                                 << "unexpected argument '-'; to sweep it from the terminal: sondrix2 --sweep -";
    // The unknown option is named without its "=1" part.
    QTest::newRow("unknown option after Qt's")
        << QStringList { "-platform", "offscreen", "--quiet=1" } << "unknown option '--quiet'";
    QTest::newRow("a value where Qt takes none") << QStringList { "-reverse=1" } << "unknown option '-reverse'";
    QTest::newRow("value after = where Qt wants it apart")
        << QStringList { "-platform=offscreen" } << "unknown option '-platform'";
    // "-platform" as the last argument has no value after it, so it fails even after an option
    // that is accepted.
    QTest::newRow("Qt option without its value")
        << QStringList { "-reverse", "-platform" } << "-platform needs a value";
}

void TestWindowCommand::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    // toArgs keeps the order of the list, so the error names the arguments as they were given.
    QCOMPARE(QString::fromStdString(WindowCommandLineError(toArgs(args))), error);
}

// Every option the check lets through (but X11's own) is one Qt's application
// object takes off the command line: nothing is left over.
void TestWindowCommand::qtTakesTheOptionsLetThrough()
{
    // The first element is the program name, and the check is given everything from index 1, as in
    // the commandLine rows.
    std::vector<std::string> args { "tst_windowcommand", "-platform", "offscreen", "-platformpluginpath", "/nowhere",
        "-platformtheme", "none", "-plugin", "none", "-qwindowgeometry", "10x10", "-qwindowicon", "none",
        "-qwindowtitle", "a title", "-style", "fusion", "-style=fusion", "--style", "fusion", "-stylesheet",
        "/dev/null", "-stylesheet=/dev/null", "-session", "none", "-reverse", "-widgetcount", "-qmljsdebugger=port:1",
        "--reverse" };
    QCOMPARE(QString::fromStdString(WindowCommandLineError({ args.begin() + 1, args.end() })), QString());

    // The argv pointers point into the strings of args, so args must outlive the application
    // object. The closing nullptr keeps argv[argc] null.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    {
        // QApplication removes the options it takes from argv and lowers argc. So whatever is left
        // from index 1 up to argc is what Qt did not take, and it must be nothing.
        QApplication application(argc, argv.data());
        QStringList left;
        for (int i = 1; i < argc; ++i)
            left << QString::fromLocal8Bit(argv[i]);
        QCOMPARE(left, QStringList());
    }
}

void TestWindowCommand::noDisplayLine_data()
{
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QString>("names");

    QTest::newRow("neither") << QByteArray() << QByteArray() << "DISPLAY not set, WAYLAND_DISPLAY not set";
    QTest::newRow("empty") << QByteArray("") << QByteArray("") << "DISPLAY not set, WAYLAND_DISPLAY not set";
    QTest::newRow("X11") << QByteArray(":7") << QByteArray() << "DISPLAY=:7, WAYLAND_DISPLAY not set";
    QTest::newRow("both") << QByteArray(":0") << QByteArray("wayland-1") << "DISPLAY=:0, WAYLAND_DISPLAY=wayland-1";
}

void TestWindowCommand::noDisplayLine()
{
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, wayland);
    QFETCH(QString, names);
    // A null QByteArray is passed as nullptr and an empty one as "". Both rows expect the same
    // "not set" text.
    const std::string line = NoDisplayLine(
        display.isNull() ? nullptr : display.constData(), wayland.isNull() ? nullptr : wayland.constData());
    QCOMPARE(QString::fromStdString(line),
        "sondrix2: cannot reach a display for the window (" + names
            + "); to sweep from the terminal: sondrix2 --sweep TARGET");
}

// Qt's warnings while the application object is made reach the handler that
// was in place, once it is made, in their order.
void TestWindowCommand::messagesHeldUntilTheApplicationIsMade()
{
    g_messages.clear();
    // The handler in place is saved and put back at the end, so messages from later tests do not
    // land in g_messages.
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    BeginDisplayCheck();
    qWarning("first");
    qInfo("second");
    // The copy is taken before EndDisplayCheck, which shows that "first" and "second" were held
    // back rather than delivered.
    const QStringList held = g_messages;
    EndDisplayCheck();
    QCOMPARE(held, QStringList());
    qWarning("after");
    qInstallMessageHandler(previous);
    // The held messages are released at EndDisplayCheck, ahead of "after" and in the order they
    // were raised.
    QCOMPARE(g_messages, (QStringList { "first", "second", "after" }));
}

// The tests run without an application object, so qtTakesTheOptionsLetThrough can make its own
// from its argument vector.
QTEST_APPLESS_MAIN(TestWindowCommand)
#include "tst_windowcommand.moc"
