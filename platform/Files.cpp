/*
 * Wraps POSIX calls for the user's directories, whole-file replacement, version text and read-only
 * mapping. ReplaceFile writes a uniquely named temporary beside the target, syncs it, renames it
 * over the target, then syncs the directory. TMappedFile owns one mapping that moves hand over.
 */
#include "platform/Files.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Loops over short writes and retries EINTR; a zero or failed write returns false, so a full disk
// ends the loop.
bool writeAll(int fd, std::string_view data)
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

} // namespace

std::string UserDirectory(const char* xdgVariable, const char* homeSubdirectory)
{
    const char* xdg = std::getenv(xdgVariable);
    // A relative value is ignored as if unset.
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset; with no password entry either, home is "", giving "/.cache"
    // for ".cache".
    if (!home || !*home) {
        const passwd* pw = ::getpwuid(::getuid());
        home = pw ? pw->pw_dir : "";
    }
    return std::string(home) + "/" + homeSubdirectory;
}

std::string ParentDirectory(const std::string& path)
{
    // "/etc/x" gives "/etc", "/x" gives "/", and "x" gives ".".
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void MakeDirectories(const std::string& dir)
{
    // The recursion climbs until it reaches a path that exists.
    if (dir.empty() || ::access(dir.c_str(), F_OK) == 0)
        return;
    MakeDirectories(ParentDirectory(dir));
    ::mkdir(dir.c_str(), 0700);
}

bool ReplaceFile(const std::string& path, std::string_view data, const struct stat* old)
{
    static std::atomic<unsigned> counter { 0 };
    const std::string dir = ParentDirectory(path);
    const std::string base = path.substr(path.rfind('/') + 1);
    // The pid and counter keep names apart across processes and concurrent calls: "b.conf" gives
    // "./.b.conf.1234.0".
    const std::string temp = dir + "/." + base + "." + std::to_string(::getpid()) + "." + std::to_string(counter++);

    // The rename would replace a file the user may not write (made read-only
    // to keep its settings); refuse as writing in place would.
    if (old && ::access(path.c_str(), W_OK) != 0)
        return false;
    // O_EXCL with O_NOFOLLOW fails rather than write through a leftover file or symlink.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, data);
    if (ok && old) {
        // Only root may give a file away; anyone may keep a group they belong to.
        // What cannot be kept is left as the writer's own. The mode comes last,
        // since a change of owner clears the set-id bits.
        if (::fchown(fd, old->st_uid, old->st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0) {
            // kept as the writer's own
        }
        // Only permission and set-id bits are copied; a failed chmod fails the replacement.
        ok = ::fchmod(fd, old->st_mode & 07777) == 0;
    }
    ok = ok && ::fsync(fd) == 0;
    // close runs whatever ok is, so the descriptor is released, and its own failure fails the
    // call.
    ok = (::close(fd) == 0) && ok;
    // rename within one directory replaces path atomically, hence the temporary beside it.
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    // Any failed step removes the temporary; the old file stays untouched.
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Syncing the directory makes the rename durable; its outcome is not reported, as the file is
    // already replaced.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

std::string FileVersion(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    // Nanoseconds print unpadded: second 12 and 5 ns give "12.5".
    const auto ns = [](const timespec& t) { return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec); };
    return std::to_string(st.st_size) + " " + ns(st.st_mtim) + " " + ns(st.st_ctim) + " " + std::to_string(st.st_ino)
        + " " + std::to_string(st.st_dev);
}

TMappedFile::TMappedFile(const std::string& path, std::size_t maxBytes, bool populate)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    // A zero-length file or maxBytes of 0 stays unmapped, since mmap rejects length zero.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && maxBytes > 0) {
        // A 10000-byte file with maxBytes 4096 maps 4096 bytes and sets m_cut.
        m_cut = static_cast<uint64_t>(st.st_size) > maxBytes;
        const std::size_t size = m_cut ? maxBytes : static_cast<std::size_t>(st.st_size);
        void* const mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
        // On failure the object stays empty; the descriptor closes either way, as a mapping
        // outlives it.
        if (mapped != MAP_FAILED) {
            m_data = mapped;
            m_size = size;
        }
    }
    ::close(fd);
}

TMappedFile::~TMappedFile()
{
    if (m_data)
        ::munmap(m_data, m_size);
}

TMappedFile::TMappedFile(TMappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_cut(std::exchange(other.m_cut, false))
{
}

TMappedFile& TMappedFile::operator=(TMappedFile&& other) noexcept
{
    // Self-move does nothing; otherwise the own mapping is released first and the other is left
    // empty.
    if (this != &other) {
        if (m_data)
            ::munmap(m_data, m_size);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_cut = std::exchange(other.m_cut, false);
    }
    return *this;
}

} // namespace platform
