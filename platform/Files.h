// Files beyond the settings: the user's own directories, whole-file
// replacement, read-only mapping and a file's version.
#ifndef SONDRIX2_PLATFORM_FILES_H
#define SONDRIX2_PLATFORM_FILES_H

#include <cstddef>
#include <string>
#include <string_view>

struct stat;

namespace platform {

// The user's directory named by the environment variable xdgVariable (an
// absolute path), else home/homeSubdirectory: ("XDG_CACHE_HOME", ".cache")
// gives ~/.cache.
std::string UserDirectory(const char* xdgVariable, const char* homeSubdirectory);

// The directory part of path: "." for a bare name, "/" for a file in the root.
std::string ParentDirectory(const std::string& path);
// Creates dir and the directories above it that are missing, each mode 0700.
void MakeDirectories(const std::string& dir);

// Writes data to a temporary file next to path, then renames it over path: a
// crash or a full disk leaves either the old file or the new one, never a
// part. With old (the stat of the file replaced), the new file gets its owner,
// group and mode, and a file the user may not write is not replaced.
bool ReplaceFile(const std::string& path, std::string_view data, const struct stat* old = nullptr);

// What tells one version of a file from another: its size, modification and
// change times, inode and device, as text without line breaks; "" when path
// is no regular file.
std::string FileVersion(const std::string& path);

// The first maxBytes (at most) of a regular file, mapped read-only for as long
// as the object lives. Empty when the file is missing, empty or unreadable.
class TMappedFile
{
public:
    TMappedFile() = default;
    // populate: the whole file is about to be read, so it is mapped at once
    // rather than page by page.
    TMappedFile(const std::string& path, std::size_t maxBytes, bool populate);
    ~TMappedFile();
    TMappedFile(TMappedFile&& other) noexcept;
    TMappedFile& operator=(TMappedFile&& other) noexcept;
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;

    std::string_view Bytes() const { return { static_cast<const char*>(m_data), m_size }; }
    // Whether the file was longer than maxBytes.
    bool Cut() const { return m_cut; }

private:
    void* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_cut = false;
};

} // namespace platform

#endif // SONDRIX2_PLATFORM_FILES_H
