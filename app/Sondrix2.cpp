// The program: one window and its message loop.
#include "platform/Thread.h"
#include "ui/Application.h"
#include "ui/Sondrix2U.h"

int main(int argc, char* argv[])
{
    TApplication application(argc, argv);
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
