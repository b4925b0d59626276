// The application object: the message loop of the program, whose top-level
// handler drops any failure that reaches it, without a report.
#ifndef SONDRIX2_UI_APPLICATION_H
#define SONDRIX2_UI_APPLICATION_H

#include <QApplication>

// The window's application object. Make it between
// platform::ChooseQtEventLoop and platform::EndEventLoopChoice.
class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);

    // Delivers one event; an exception escaping its handler is dropped, and
    // the event counts as not handled.
    bool notify(QObject* receiver, QEvent* event) override;

    // For the main routine once the window is gone and its settings are
    // written: ends the process with exitCode at once, unless destroying this
    // object hands text this program owns over to a clipboard manager (X11).
    // Then it returns, and the destruction that follows gets at most
    // ClipboardHandOverMs before the process ends with exitCode all the same.
    void finish(int exitCode);

    // A clipboard manager takes the text in milliseconds; a platform plugin's
    // own teardown can wait without end.
    static constexpr int ClipboardHandOverMs = 3000;

    // Destroying this object would hand text over to a clipboard manager.
    bool handsOverClipboard() const;
};

#endif // SONDRIX2_UI_APPLICATION_H
