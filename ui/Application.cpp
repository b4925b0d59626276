#include "ui/Application.h"

#include <QClipboard>

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The activity log is the only place the program tells the user
        // anything; a failure that got this far has nothing left to tell.
        return false;
    }
}

bool TApplication::handsOverClipboard() const
{
    // Only the X11 plugin gives a clipboard manager the text when it ends;
    // elsewhere the text goes with the program (or the compositor has already
    // taken a copy).
    if (platformName() != QLatin1String("xcb"))
        return false;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard->ownsClipboard() || clipboard->ownsSelection();
}

void TApplication::finish(int exitCode)
{
    std::fflush(nullptr);
    if (!handsOverClipboard())
        _exit(exitCode);
    std::thread([exitCode] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ClipboardHandOverMs));
        std::fflush(nullptr);
        _exit(exitCode);
    }).detach();
}
