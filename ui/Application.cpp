#include "ui/Application.h"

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
