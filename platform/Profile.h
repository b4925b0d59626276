// Profile strings: one value per call in a plain INI text file, in the manner
// of the classic private-profile functions. Text is 8-bit; names of sections
// and keys are compared without regard to letter case; CR LF, CR and LF all
// end a line. Only a regular file of at most 1 MiB is a profile file: anything
// else at the path (a FIFO, a device, a directory) reads as a missing file and
// is never written.
#ifndef SONDRIX2_PLATFORM_PROFILE_H
#define SONDRIX2_PLATFORM_PROFILE_H

#include <cstddef>
#include <string>

// A value read back is never longer than this.
constexpr std::size_t ProfileValueLimit = 2047;

// A bare name (no '/') lives in $XDG_CONFIG_HOME, else in ~/.config; a name
// with a '/' is a path and is used as it is.
std::string ProfileFilePath(const std::string& fileName);

// The value of `key` in `section`, with the blanks around it and one pair of
// enclosing quotation marks (both " or both ') removed, cut to
// ProfileValueLimit characters; `defaultValue` when the file, section or key
// is missing.
std::string GetPrivateProfileString(
    const std::string& section, const std::string& key, const std::string& defaultValue, const std::string& fileName);

// Replaces the key's value where it stands, or appends the key at the end of
// its section, creating the section or the file when missing. Every other line
// stays as it was; new lines end as the file's first line does. The file is
// replaced atomically, keeping its owner, group and mode; a symbolic link is
// written through to its target, which is created when missing. Each call holds
// an advisory lock (on a file beside the profile file) from its read to the
// replacement, so that concurrent writers lose no key. False when the write was
// refused, and then the old file is untouched: also for a section containing
// "]", a key containing "=" or starting with ";", "#" or "[", names with blanks
// at either end, and line breaks in any of the three.
bool WritePrivateProfileString(
    const std::string& section, const std::string& key, const std::string& value, const std::string& fileName);

#endif // SONDRIX2_PLATFORM_PROFILE_H
