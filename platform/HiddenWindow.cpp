#include "platform/HiddenWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace {

const QEvent::Type kWindowMessage = static_cast<QEvent::Type>(QEvent::registerEventType());

class WindowMessage : public QEvent
{
public:
    WindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, std::function<bool()> deliverNow)
        : QEvent(kWindowMessage)
        , m_msg(msg)
        , m_wParam(wParam)
        , m_lParam(lParam)
        , m_deliverNow(std::move(deliverNow))
    {
    }

    uint32_t m_msg;
    uintptr_t m_wParam;
    intptr_t m_lParam;
    std::function<bool()> m_deliverNow;
};

void syncWithPosters();

// The receiver behind one window handle. It lives on the creating thread, so
// Qt queues every posted message to that thread's event loop.
class Receiver : public QObject
{
public:
    Receiver(HWND handle, WNDPROC proc, int slotCount)
        : m_handle(handle)
        , m_proc(proc)
        , m_slots(static_cast<size_t>(slotCount), 0)
    {
    }

    bool event(QEvent* e) override
    {
        syncWithPosters();
        if (e->type() != kWindowMessage)
            return QObject::event(e);
        auto* message = static_cast<WindowMessage*>(e);
        if (message->m_deliverNow && !message->m_deliverNow())
            return true;
        dispatch(message->m_msg, message->m_wParam, message->m_lParam);
        return true;
    }

    intptr_t dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam)
    {
        // A procedure may destroy its own window; the receiver then outlives
        // the call (see DestroyWindow).
        ++m_dispatchDepth;
        const intptr_t result = m_proc(m_handle, msg, wParam, lParam);
        --m_dispatchDepth;
        return result;
    }

    const HWND m_handle;
    const WNDPROC m_proc;
    std::vector<intptr_t> m_slots; // guarded by the registry's mutex
    int m_dispatchDepth = 0; // owner thread only
};

struct RegisteredClass
{
    WNDCLASSA record;
    std::string name; // the record's name points here
};

struct Registry
{
    std::mutex mutex;
    std::map<std::pair<HINSTANCE, std::string>, RegisteredClass> classes;
    std::map<uintptr_t, Receiver*> windows;
    uintptr_t nextHandle = 1;
    uint16_t nextAtom = 0xC000;
};

// Never destroyed: threads that outlive main (resolvers still at work) may
// post to it during exit.
Registry& registry()
{
    static Registry* const r = new Registry;
    return *r;
}

Receiver* findLocked(Registry& r, HWND window)
{
    const auto it = r.windows.find(reinterpret_cast<uintptr_t>(window));
    return it == r.windows.end() ? nullptr : it->second;
}

// Posters build and queue messages under the registry's lock. Taking it
// before reading one pairs the two threads for analysers (ThreadSanitizer)
// that cannot see into Qt's own queue.
void syncWithPosters()
{
    std::lock_guard lock(registry().mutex);
}

char g_instanceAnchor;

} // namespace

HINSTANCE ModuleInstance()
{
    return &g_instanceAnchor;
}

bool GetClassInfoA(HINSTANCE instance, const char* className, WNDCLASSA* classInfo)
{
    if (!className)
        return false;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.classes.find({instance, className});
    if (it == r.classes.end())
        return false;
    if (classInfo)
        *classInfo = it->second.record;
    return true;
}

uint16_t RegisterClassA(const WNDCLASSA* classInfo)
{
    if (!classInfo || !classInfo->lpfnWndProc || !classInfo->lpszClassName || classInfo->cbWndExtra < 0)
        return 0;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto [it, inserted] = r.classes.try_emplace({classInfo->hInstance, classInfo->lpszClassName});
    if (!inserted)
        return 0;
    it->second.name = classInfo->lpszClassName;
    it->second.record = *classInfo;
    it->second.record.lpszClassName = it->second.name.c_str();
    return r.nextAtom++;
}

HWND CreateWindowExA(uint32_t, const char* className, const char*, uint32_t, int, int, int, int, HWND, void*,
    HINSTANCE instance, void*)
{
    if (!className)
        return nullptr;
    Registry& r = registry();
    Receiver* receiver = nullptr;
    {
        std::lock_guard lock(r.mutex);
        const auto it = r.classes.find({instance, className});
        if (it == r.classes.end())
            return nullptr;
        const WNDCLASSA& cls = it->second.record;
        const int slotCount = (cls.cbWndExtra + int(sizeof(intptr_t)) - 1) / int(sizeof(intptr_t));
        auto* handle = reinterpret_cast<HWND>(r.nextHandle++);
        receiver = new Receiver(handle, cls.lpfnWndProc, slotCount);
        r.windows.emplace(reinterpret_cast<uintptr_t>(handle), receiver);
    }
    receiver->dispatch(WM_CREATE, 0, 0);
    return receiver->m_handle;
}

bool DestroyWindow(HWND window)
{
    Registry& r = registry();
    Receiver* receiver = nullptr;
    {
        std::lock_guard lock(r.mutex);
        receiver = findLocked(r, window);
        if (!receiver)
            return false;
        // From here on nothing can be posted to it.
        r.windows.erase(reinterpret_cast<uintptr_t>(window));
    }
    // Deleting the receiver discards its queued messages. Inside one of its
    // own procedure calls, or from a foreign thread, leave that to its loop.
    if (receiver->m_dispatchDepth > 0 || receiver->thread() != QThread::currentThread())
        receiver->deleteLater();
    else
        delete receiver;
    return true;
}

bool IsWindow(HWND window)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return findLocked(r, window) != nullptr;
}

namespace {

intptr_t* slotLocked(Registry& r, HWND window, int index)
{
    Receiver* receiver = findLocked(r, window);
    if (!receiver || index < 0 || index % int(sizeof(intptr_t)) != 0)
        return nullptr;
    const auto slot = static_cast<size_t>(index) / sizeof(intptr_t);
    return slot < receiver->m_slots.size() ? &receiver->m_slots[slot] : nullptr;
}

} // namespace

intptr_t SetWindowLongA(HWND window, int index, intptr_t value)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    intptr_t* slot = slotLocked(r, window, index);
    if (!slot)
        return 0;
    return std::exchange(*slot, value);
}

intptr_t GetWindowLongA(HWND window, int index)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const intptr_t* slot = slotLocked(r, window, index);
    return slot ? *slot : 0;
}

intptr_t DefWindowProcA(HWND, uint32_t, uintptr_t, intptr_t)
{
    return 0;
}

bool PostMessageA(HWND window, uint32_t Msg, uintptr_t WParam, intptr_t LParam)
{
    return PostMessageChecked(window, Msg, WParam, LParam, {});
}

bool PostMessageChecked(
    HWND window, uint32_t Msg, uintptr_t WParam, intptr_t LParam, std::function<bool()> deliverNow)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Posting under the lock keeps DestroyWindow from deleting the receiver
    // between the look-up and the post.
    Receiver* receiver = findLocked(r, window);
    if (!receiver)
        return false;
    QCoreApplication::postEvent(receiver, new WindowMessage(Msg, WParam, LParam, std::move(deliverNow)));
    return true;
}

intptr_t SendMessageA(HWND window, uint32_t Msg, uintptr_t WParam, intptr_t LParam)
{
    Receiver* receiver = nullptr;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        receiver = findLocked(r, window);
    }
    return receiver ? receiver->dispatch(Msg, WParam, LParam) : 0;
}

int WindowCount()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return static_cast<int>(r.windows.size());
}

} // namespace platform
