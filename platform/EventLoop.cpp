/*
 * Sets QT_NO_GLIB only when unset, and removes it later only if this code set it.
 */
#include "platform/EventLoop.h"

#include <QByteArray>
#include <QtGlobal>

namespace platform {

namespace {
const char kNoGlib[] = "QT_NO_GLIB";
}

bool ChooseQtEventLoop()
{
    return !qEnvironmentVariableIsSet(kNoGlib) && qputenv(kNoGlib, QByteArray("1"));
}

void EndEventLoopChoice(bool chosen)
{
    if (chosen)
        qunsetenv(kNoGlib);
}

} // namespace platform
