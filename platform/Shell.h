// The shell's "open": hands a document or address to the desktop, which picks
// the program that shows it (the user's browser for a web address).
#ifndef SONDRIX2_PLATFORM_SHELL_H
#define SONDRIX2_PLATFORM_SHELL_H

#include <functional>
#include <string>

namespace platform {

inline constexpr int SW_SHOW = 5;

// Only the verb "open" is known: file (a URL with its scheme, taken as
// written, or a path resolved against directory when relative) goes to the
// desktop's URL opener. parameters and
// showCmd are accepted for the caller's sake and not used. True when the
// desktop took the request. UI thread.
bool ShellExecute(const std::string& verb, const std::string& file, const std::string& parameters,
                  const std::string& directory, int showCmd);

// Test seam: while set, ShellExecute hands its arguments to the hook and
// returns the hook's answer instead of launching anything.
using ShellExecuteHook = std::function<bool(const std::string& verb, const std::string& file,
                                            const std::string& parameters, const std::string& directory, int showCmd)>;
void SetShellExecuteHook(ShellExecuteHook hook);

} // namespace platform

#endif // SONDRIX2_PLATFORM_SHELL_H
