#include "platform/Shell.h"

#include <QDesktopServices>
#include <QDir>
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
    // Taken as written: an address with a scheme as it stands, anything else
    // as a path. No guessing, which would read "010.0.0.1" as the octal 8.0.0.1.
    const QString text = QString::fromStdString(file);
    QUrl url(text, QUrl::StrictMode);
    if (url.scheme().size() < 2) // none, or a drive letter
        url = QUrl::fromLocalFile(QDir(QString::fromStdString(directory)).absoluteFilePath(text));
    return url.isValid() && QDesktopServices::openUrl(url);
}

void SetShellExecuteHook(ShellExecuteHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}

} // namespace platform
