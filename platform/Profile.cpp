#include "platform/Profile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Line
{
    std::string text; // without its line ending
    std::string eol; // "\r\n", "\n" or empty for a last line without one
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

std::vector<Line> splitLines(const std::string& data)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < data.size()) {
        const auto nl = data.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back({ data.substr(start), {} });
            break;
        }
        const bool crlf = nl > start && data[nl - 1] == '\r';
        const auto end = crlf ? nl - 1 : nl;
        lines.push_back({ data.substr(start, end - start), crlf ? "\r\n" : "\n" });
        start = nl + 1;
    }
    return lines;
}

// Whole file; nullopt when it does not exist, and also when it cannot be read.
std::optional<std::string> readFile(const std::string& path, bool* missing = nullptr)
{
    if (missing)
        *missing = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (missing)
            *missing = errno == ENOENT;
        return std::nullopt;
    }
    std::string data;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

std::string parentDir(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void makeDirs(const std::string& dir)
{
    if (dir.empty() || ::access(dir.c_str(), F_OK) == 0)
        return;
    makeDirs(parentDir(dir));
    ::mkdir(dir.c_str(), 0700);
}

bool writeAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A temporary file next to the target, synced, then renamed over it: a crash or a
// full disk leaves either the old file or the new one, never a part.
bool replaceFile(std::string path, const std::string& data)
{
    if (char* real = ::realpath(path.c_str(), nullptr)) { // write through a symlink, not over it
        path = real;
        std::free(real);
    }
    static std::atomic<unsigned> counter { 0 };
    const std::string dir = parentDir(path);
    const std::string base = path.substr(path.rfind('/') + 1);
    const std::string temp = dir + "/." + base + "." + std::to_string(::getpid()) + "." + std::to_string(counter++);

    struct stat old;
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return false;
    // The rename would replace a file the user may not write (made read-only
    // to keep its settings); refuse as writing in place would.
    if (exists && ::access(path.c_str(), W_OK) != 0)
        return false;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, data);
    if (ok && exists)
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace

std::string ProfileFilePath(const std::string& fileName)
{
    if (fileName.find('/') != std::string::npos)
        return fileName;
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : "";
        }
        base = std::string(home) + "/.config";
    }
    return base + "/" + fileName;
}

std::string GetPrivateProfileString(
    const std::string& section, const std::string& key, const std::string& defaultValue, const std::string& fileName)
{
    std::string result = defaultValue;
    if (const auto data = readFile(ProfileFilePath(fileName))) {
        bool inSection = false;
        for (const Line& line : splitLines(*data)) {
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
    // A line break would start lines of its own: another key, another section.
    const auto breaksLine = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
    if (breaksLine(section) || breaksLine(key) || breaksLine(value))
        return false;
    const std::string path = ProfileFilePath(fileName);
    if (fileName.find('/') == std::string::npos)
        makeDirs(parentDir(path));

    bool missing = false;
    const auto data = readFile(path, &missing);
    if (!data && !missing)
        return false;
    std::vector<Line> lines = data ? splitLines(*data) : std::vector<Line> {};
    const std::string eol
        = (data && data->find("\r\n") != std::string::npos && data->find("\r\n") + 1 == data->find('\n')) ? "\r\n"
                                                                                                          : "\n";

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
    return replaceFile(path, out);
}
