/*
 * A process-wide registry of named modules behind one mutex, built on first use with "icmp.dll"
 * already in it. LoadLibraryA turns a name into a handle and counts a reference; GetProcAddress
 * and FreeLibrary accept only a handle that still holds one. RegisterModule and UnregisterModule
 * change or hide a record but never delete it. A handle is the record's own address, so records
 * are never erased.
 */
#include "platform/Library.h"

#include "platform/IcmpApi.h"
#include "platform/IcmpService.h"

#include <memory>
#include <mutex>
#include <vector>

namespace platform {
namespace {

constexpr uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;

// A record lives as long as the process, so a handle stays valid (for
// GetProcAddress and FreeLibrary) even after its module was replaced or removed.
struct Module
{
    std::string name;
    ModuleExports exports;
    bool registered = false;
    int refs = 0;
};

// Its helpers take no lock; every caller holds the mutex first.
struct Registry
{
    std::mutex mutex;
    std::vector<std::unique_ptr<Module>> modules;

    Module* find(const std::string& name)
    {
        for (auto& m : modules)
            if (m->name == name)
                return m.get();
        return nullptr;
    }
    Module* findHandle(HMODULE handle)
    {
        for (auto& m : modules)
            if (m.get() == handle)
                return m.get();
        return nullptr;
    }
    // An existing record is reused, so handles already given out see the new exports and keep
    // their reference count.
    void put(const std::string& name, const ModuleExports& exports)
    {
        Module* m = find(name);
        if (!m) {
            modules.push_back(std::make_unique<Module>());
            m = modules.back().get();
            m->name = name;
        }
        m->exports = exports;
        m->registered = true;
    }
};

Registry& registry()
{
    // Built-in modules are registered here, on first use, rather than by static
    // initialisers that the linker may drop from a static library.
    static Registry* instance = [] {
        auto* r = new Registry;
        r->put("icmp.dll", icmpServiceExports());
        return r;
    }();
    return *instance;
}

} // namespace

HMODULE LoadLibraryA(const char* name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Module* m = name ? r.find(name) : nullptr;
    // A record hidden by UnregisterModule is still found by name but cannot be loaded, and its
    // count is left as it was.
    if (!m || !m->registered) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ++m->refs;
    return m;
}

FARPROC GetProcAddress(HMODULE module, const char* name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Module* m = r.findHandle(module);
    // A count of 0 means the handle was never loaded or was freed as often as it was loaded. A
    // handle taken before its module was replaced still works and now binds the replacement's
    // exports.
    if (!m || m->refs == 0 || !name) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const auto it = m->exports.find(name);
    // An export mapped to nullptr counts as missing, so tests can take away a single entry point
    // by keeping its name.
    if (it == m->exports.end() || !it->second) {
        SetLastError(127); // procedure not found
        return nullptr;
    }
    return it->second;
}

bool FreeLibrary(HMODULE module)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Module* m = r.findHandle(module);
    if (!m || m->refs == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    --m->refs;
    return true;
}

void RegisterModule(const std::string& name, const ModuleExports& exports)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.put(name, exports);
}

void UnregisterModule(const std::string& name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Only the flag is cleared, so handles already held stay usable for GetProcAddress and
    // FreeLibrary.
    if (Module* m = r.find(name))
        m->registered = false;
}

int ModuleRefCount(const std::string& name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const Module* m = r.find(name);
    return m ? m->refs : 0;
}

} // namespace platform
