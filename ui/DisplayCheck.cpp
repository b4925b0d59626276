/*
 * Holds back Qt's messages while the application object is built, so a platform that cannot open
 * ends the program with one plain line. BeginDisplayCheck installs holdMessage and keeps the
 * handler it replaced; holdMessage queues each message under the mutex, or prints NoDisplayLine
 * and exits on a fatal one. EndDisplayCheck puts the kept handler back and replays the queue
 * through it, oldest first.
 */
#include "ui/DisplayCheck.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

struct THeldMessage
{
    QtMsgType type;
    // Copied, so a held message owns its context text after the call returns.
    std::string file, function, category;
    int line;
    QString text;
};

std::mutex g_mutex;
std::vector<THeldMessage> g_held;
QtMessageHandler g_previous = nullptr;

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        const std::string line = NoDisplayLine(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        // Inside the application object's constructor: nothing is left to
        // clean up, and Qt would abort on return.
        _exit(2);
    }
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_held.push_back({ type, context.file ? context.file : "", context.function ? context.function : "",
        context.category ? context.category : "", context.line, text });
}

} // namespace

void BeginDisplayCheck()
{
    g_previous = qInstallMessageHandler(holdMessage);
}

void EndDisplayCheck()
{
    qInstallMessageHandler(g_previous);
    std::vector<THeldMessage> held;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        // Taken out under the lock so the replay runs without holding the mutex.
        held.swap(g_held);
    }
    for (const THeldMessage& m : held) {
        const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
            m.function.empty() ? nullptr : m.function.c_str(), m.category.empty() ? nullptr : m.category.c_str());
        g_previous(m.type, context, m.text);
    }
}

std::string NoDisplayLine(const char* display, const char* waylandDisplay)
{
    const auto state = [](const char* name, const char* value) {
        // For example ("DISPLAY", ":0") gives "DISPLAY=:0"; a null or empty value gives "DISPLAY
        // not set".
        return value && *value ? std::string(name) + "=" + value : std::string(name) + " not set";
    };
    return "sondrix2: cannot reach a display for the window (" + state("DISPLAY", display) + ", "
        + state("WAYLAND_DISPLAY", waylandDisplay) + "); to sweep from the terminal: sondrix2 --sweep TARGET";
}
