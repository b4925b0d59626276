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
};

#endif // SONDRIX2_UI_APPLICATION_H
