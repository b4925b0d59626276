// A small module loader: named in-process modules whose entry points are bound
// by name, reference-counted like shared libraries. The echo service registers
// itself as "icmp.dll"; tests replace a module or take entry points away.
#ifndef SONDRIX2_PLATFORM_LIBRARY_H
#define SONDRIX2_PLATFORM_LIBRARY_H

#include <map>
#include <string>

namespace platform {

using HMODULE = void*; // nullptr = not loaded
using FARPROC = void*; // nullptr = no such entry point

// Returns a handle and counts one reference, or nullptr (last error set) when
// no module of that name is registered.
HMODULE LoadLibraryA(const char* name);
// nullptr when the module has no entry point of that name.
FARPROC GetProcAddress(HMODULE module, const char* name);
// Drops one reference; returns false for a handle that is not loaded.
bool FreeLibrary(HMODULE module);

using ModuleExports = std::map<std::string, FARPROC>;

// Registers (or replaces) a module; later loads get these exports.
void RegisterModule(const std::string& name, const ModuleExports& exports);
// Removes a module so that loading it fails.
void UnregisterModule(const std::string& name);
// References currently held on a module (0 when none or unknown); for tests.
int ModuleRefCount(const std::string& name);

} // namespace platform

#endif // SONDRIX2_PLATFORM_LIBRARY_H
