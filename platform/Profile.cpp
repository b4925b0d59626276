#include "platform/Profile.h"

#include "platform/Files.h"

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The real file is well under 2 KB; anything larger is not ours.
constexpr std::size_t FileSizeCap = 1024 * 1024;

struct Line
{
    std::string text; // without its line ending
    std::string eol; // "\r\n", "\r", "\n" or empty for a last line without one
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::optional<std::string_view> sectionName(std::string_view line)
{
    line = trimmed(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    const auto close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return trimmed(line.substr(1, close - 1));
}

// The position of the '=' of a key line, npos for anything else.
std::size_t keyLineSplit(std::string_view line)
{
    const std::string_view t = trimmed(line);
    if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[')
        return std::string_view::npos;
    return line.find('=');
}

bool isKeyLine(std::string_view line, std::string_view key)
{
    const auto eq = keyLineSplit(line);
    return eq != std::string_view::npos && sameName(trimmed(line.substr(0, eq)), key);
}

// CR LF, a lone CR and a lone LF all end a line.
std::vector<Line> splitLines(const std::string& data)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < data.size()) {
        const auto end = data.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back({ data.substr(start), {} });
            break;
        }
        const std::size_t eolSize = (data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') ? 2 : 1;
        lines.push_back({ data.substr(start, end - start), data.substr(end, eolSize) });
        start = end + eolSize;
    }
    return lines;
}

// The line ending a file already uses, by its first line; LF for a file without one.
std::string lineEndingOf(const std::string& data)
{
    const auto end = data.find_first_of("\r\n");
    if (end == std::string::npos || data[end] == '\n')
        return "\n";
    return (end + 1 < data.size() && data[end + 1] == '\n') ? "\r\n" : "\r";
}

enum class FileState {
    Read, // a regular file, read whole
    Missing, // nothing at the path (also a dangling link when read)
    Unusable, // not a regular file, too large or unreadable: absent for a read, never written
};

// Whole file. Opened without blocking, so that a FIFO or a device at the path
// never stalls the program; only a regular file of at most FileSizeCap bytes counts.
FileState readFile(const std::string& path, std::string& data, int extraFlags = 0)
{
    data.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extraFlags);
    if (fd < 0)
        return errno == ENOENT ? FileState::Missing : FileState::Unusable;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileState::Unusable;
    }
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || data.size() + static_cast<std::size_t>(n) > FileSizeCap) {
            ::close(fd);
            data.clear();
            return FileState::Unusable;
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return FileState::Read;
}

// The file a write goes to: a symbolic link is followed to its target, also
// when that target does not exist yet (then the file is created there).
std::optional<std::string> writeTarget(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            return errno == ENOENT ? std::optional(path) : std::nullopt;
        if (!S_ISLNK(st.st_mode))
            return path;
        std::string target(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size())
            return std::nullopt;
        target.resize(static_cast<std::size_t>(n));
        if (target.empty())
            return std::nullopt;
        path = target.front() == '/' ? target : platform::ParentDirectory(path) + "/" + target;
    }
    return std::nullopt; // a loop of links
}

// An advisory lock on a file beside the settings file (which itself is
// replaced, so it cannot carry one), held for one read-modify-replace. The lock
// file stays: removing it would let a waiter lock a file that is no longer the
// lock. It is opened for reading, so that one made by another user of the same
// settings file (an administrator's save) serves as well.
class ReplaceLock
{
public:
    explicit ReplaceLock(const std::string& path)
    {
        const std::string lockPath = platform::ParentDirectory(path) + "/." + path.substr(path.rfind('/') + 1) + ".lock";
        m_fd = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
        if (m_fd < 0)
            return;
        struct stat st;
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        // Held by another instance for one key at most; waiting in the kernel
        // lets it hand over at once.
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) { }
    }
    ~ReplaceLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    ReplaceLock(const ReplaceLock&) = delete;
    ReplaceLock& operator=(const ReplaceLock&) = delete;

private:
    int m_fd = -1;
};

// Names that a read finds again as the same section and key: no line breaks,
// no "]" closing a section early, no "=" splitting a key, no key that reads as
// a comment or a section header, and no blanks at either end (a read trims them).
bool isWritableName(std::string_view name, bool isSection)
{
    if (name.find_first_of("\r\n") != std::string_view::npos)
        return false;
    if (!name.empty() && (isBlank(name.front()) || isBlank(name.back())))
        return false;
    if (isSection)
        return name.find(']') == std::string_view::npos;
    if (name.find('=') != std::string_view::npos)
        return false;
    return name.empty() || (name.front() != ';' && name.front() != '#' && name.front() != '[');
}

} // namespace

std::string ProfileFilePath(const std::string& fileName)
{
    if (fileName.find('/') != std::string::npos)
        return fileName;
    const std::string base = platform::UserDirectory("XDG_CONFIG_HOME", ".config");
    return base + "/" + fileName;
}

std::string GetPrivateProfileString(
    const std::string& section, const std::string& key, const std::string& defaultValue, const std::string& fileName)
{
    std::string result = defaultValue;
    std::string data;
    if (readFile(ProfileFilePath(fileName), data) == FileState::Read) {
        bool inSection = false;
        for (const Line& line : splitLines(data)) {
            if (const auto name = sectionName(line.text)) {
                inSection = sameName(*name, section);
            } else if (inSection && isKeyLine(line.text, key)) {
                std::string_view value = trimmed(std::string_view(line.text).substr(line.text.find('=') + 1));
                if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
                    && value.back() == value.front())
                    value = value.substr(1, value.size() - 2);
                result = std::string(value);
                break;
            }
        }
    }
    if (result.size() > ProfileValueLimit)
        result.resize(ProfileValueLimit);
    return result;
}

bool WritePrivateProfileString(
    const std::string& section, const std::string& key, const std::string& value, const std::string& fileName)
{
    // Refused before the file is touched: names a read would not find again,
    // and a value whose line break would start lines of its own.
    if (!isWritableName(section, true) || !isWritableName(key, false)
        || value.find_first_of("\r\n") != std::string::npos)
        return false;
    std::string path = ProfileFilePath(fileName);
    if (fileName.find('/') == std::string::npos)
        platform::MakeDirectories(platform::ParentDirectory(path));
    if (const auto target = writeTarget(path))
        path = *target;
    else
        return false;

    struct stat old;
    if (::lstat(path.c_str(), &old) == 0 && !S_ISREG(old.st_mode))
        return false;

    // Without a lock file (a directory without write access, something else
    // at its name) the replacement itself decides.
    const ReplaceLock lock(path);

    // Read again under the lock: another instance may have replaced the file meanwhile.
    std::string data;
    switch (readFile(path, data, O_NOFOLLOW)) {
    case FileState::Read:
        break;
    case FileState::Missing:
        data.clear();
        break;
    case FileState::Unusable:
        return false;
    }
    const bool present = ::lstat(path.c_str(), &old) == 0;
    if (present && !S_ISREG(old.st_mode))
        return false;
    std::vector<Line> lines = splitLines(data);
    const std::string eol = lineEndingOf(data);

    // The first section of that name; its key, or the line after which a new key goes.
    std::optional<std::size_t> header;
    std::size_t insertAfter = 0;
    bool replaced = false;
    for (std::size_t i = 0; i < lines.size() && !replaced; ++i) {
        if (const auto name = sectionName(lines[i].text)) {
            if (header)
                break;
            if (sameName(*name, section)) {
                header = i;
                insertAfter = i;
            }
        } else if (header) {
            if (isKeyLine(lines[i].text, key)) {
                // The key's spelling and the blanks after '=' stay as the user wrote them.
                std::size_t keep = lines[i].text.find('=') + 1;
                while (keep < lines[i].text.size() && isBlank(lines[i].text[keep]))
                    ++keep;
                lines[i].text = lines[i].text.substr(0, keep) + value;
                replaced = true;
            } else if (keyLineSplit(lines[i].text) != std::string::npos) {
                insertAfter = i;
            }
        }
    }
    if (!replaced) {
        const Line keyLine { key + "=" + value, eol };
        if (header) {
            if (lines[insertAfter].eol.empty())
                lines[insertAfter].eol = eol;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAfter) + 1, keyLine);
        } else {
            if (!lines.empty() && lines.back().eol.empty())
                lines.back().eol = eol;
            lines.push_back({ "[" + section + "]", eol });
            lines.push_back(keyLine);
        }
    }

    std::string out;
    for (const Line& line : lines)
        out += line.text + line.eol;
    return platform::ReplaceFile(path, out, present ? &old : nullptr);
}
