#include "platform/Shell.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QString>
#include <QUrl>

#include <mutex>
#include <utility>

namespace platform {

namespace {
std::mutex g_hookMutex;
ShellExecuteHook g_hook;
} // namespace

bool ShellExecute(const std::string& verb, const std::string& file, const std::string& parameters,
                  const std::string& directory, int showCmd)
{
    ShellExecuteHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        return hook(verb, file, parameters, directory, showCmd);

    if (verb != "open" || file.empty() || !qGuiApp)
        return false;
    const QUrl url = QUrl::fromUserInput(QString::fromStdString(file), QString::fromStdString(directory),
                                         QUrl::AssumeLocalFile);
    return url.isValid() && QDesktopServices::openUrl(url);
}

void SetShellExecuteHook(ShellExecuteHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}

} // namespace platform
