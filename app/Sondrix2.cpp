// The program: one window and its message loop, or a sweep in the terminal.
#include "console/ConsoleSweep.h"
#include "console/SweepCommand.h"
#include "platform/Thread.h"
#include "ui/Application.h"
#include "ui/Sondrix2U.h"

#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    if (IsSweepCommandLine(std::vector<std::string>(argv + 1, argv + argc)))
        return RunSweepCommand(argc, argv);

    TApplication application(argc, argv);
    // Qt has taken its own options (-platform, -style, ...).
    if (RejectWindowArguments(argc, argv))
        return 2;
    QApplication::setApplicationName(QStringLiteral("Sondrix2"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sondrix2"));
    QGuiApplication::setDesktopFileName(QStringLiteral("sondrix2"));

    Form1 = new TForm1;
    Form1->show();
    const int rc = QApplication::exec();
    delete Form1;
    Form1 = nullptr;
    // Workers still running are not awaited.
    return platform::FinishProcess(rc);
}
