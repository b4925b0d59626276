// The program: one window and its message loop, or a sweep in the terminal.
#include "console/ConsoleSweep.h"
#include "console/SweepCommand.h"
#include "platform/EventLoop.h"
#include "platform/System.h"
#include "platform/Thread.h"
#include "ui/Application.h"
#include "ui/DisplayCheck.h"
#include "ui/Sondrix2U.h"

#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    // Every worker of a run holds an echo socket while it pings.
    platform::RaiseOpenFileLimit();
    if (IsSweepCommandLine(std::vector<std::string>(argv + 1, argv + argc)))
        return RunSweepCommand(argc, argv);

    // Before any display is opened.
    if (RejectWindowArguments(argc, argv))
        return 2;

    int rc = 0;
    {
        const bool chosen = platform::ChooseQtEventLoop();
        BeginDisplayCheck();
        TApplication application(argc, argv);
        EndDisplayCheck();
        platform::EndEventLoopChoice(chosen);
        QApplication::setApplicationName(QStringLiteral("Sondrix2"));
        QApplication::setApplicationDisplayName(QStringLiteral("Sondrix2"));
        QGuiApplication::setDesktopFileName(QStringLiteral("sondrix2"));

        Form1 = new TForm1;
        Form1->show();
        rc = QApplication::exec();
        delete Form1;
        Form1 = nullptr;
        // The settings are written: the program ends now, or once ending the
        // application object handed its clipboard text to a clipboard manager,
        // within a bounded time.
        application.finish(rc);
    }
    // Workers still running are not awaited.
    return platform::FinishProcess(rc);
}
