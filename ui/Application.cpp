#include "ui/Application.h"

namespace {
const char kNoGlib[] = "QT_NO_GLIB";
}

TEventDispatcherChoice::TEventDispatcherChoice()
{
    if (!qEnvironmentVariableIsSet(kNoGlib))
        m_set = qputenv(kNoGlib, "1");
}

TEventDispatcherChoice::~TEventDispatcherChoice()
{
    if (m_set)
        qunsetenv(kNoGlib);
}

TApplication::TApplication(int& argc, char** argv)
    : QApplication(TEventDispatcherChoice::makingWith(argc), argv)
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
