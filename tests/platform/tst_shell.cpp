/*
 * Tests platform::ShellExecute with a recorder registered as the desktop handler for http
 * addresses, so a request that reaches the desktop lands in a list instead of a browser. init
 * empties the list and installs the handler before each test function, and cleanup removes it and
 * clears the execute hook, so neither handler nor hook carries into the next test.
 */
#include "platform/Shell.h"

#include <QDesktopServices>
#include <QtTest>

// Takes the desktop's "http" requests in place of a browser.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // The method must stay named open, because init registers it with setUrlHandler by that name
    // string.
    void open(const QUrl& url) { urls.append(url); }
};

class TestShell : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void open_data();
    void open();
    void hookTakesTheRequest();

private:
    UrlRecorder m_recorder;
};

void TestShell::init()
{
    m_recorder.urls.clear();
    QDesktopServices::setUrlHandler("http", &m_recorder, "open");
}

void TestShell::cleanup()
{
    QDesktopServices::unsetUrlHandler("http");
    platform::SetShellExecuteHook({});
}

void TestShell::open_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("opened");

    QTest::newRow("open a web address") << "open" << "http://10.0.0.15" << true;
    QTest::newRow("other verb") << "print" << "http://10.0.0.15" << false;
    QTest::newRow("nothing to open") << "open" << "" << false;
}

void TestShell::open()
{
    QFETCH(QString, verb);
    QFETCH(QString, file);
    QFETCH(bool, opened);

    const bool answer = platform::ShellExecute(verb.toStdString(), file.toStdString(), "", "", platform::SW_SHOW);

    QCOMPARE(answer, opened);
    // Only the row with verb open and a non-empty address may reach the recorder; the print verb
    // and the empty file must both return false and leave the list empty.
    QCOMPARE(m_recorder.urls, opened ? QList<QUrl> { QUrl(file) } : QList<QUrl> {});
}

void TestShell::hookTakesTheRequest()
{
    QStringList calls;
    platform::SetShellExecuteHook([&](const std::string& verb, const std::string& file, const std::string& parameters,
                                      const std::string& directory, int showCmd) {
        calls << QString::fromStdString(verb + "|" + file + "|" + parameters + "|" + directory + "|")
                + QString::number(showCmd);
        return false;
    });

    // The hook's false is what ShellExecute returns, and the recorder stays empty, so an installed
    // hook takes the request in place of the desktop handler.
    QVERIFY(!platform::ShellExecute("open", "http://192.168.0.5", "p", "d", 5));

    QCOMPARE(calls, QStringList { "open|http://192.168.0.5|p|d|5" });
    QVERIFY(m_recorder.urls.isEmpty());
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
