#include "hosts/VendorRegistry.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kHexMark = "(hex)";
constexpr std::string_view kBase16Mark = "(base 16)";
constexpr std::array<int, 3> kBlockBits { 36, 28, 24 }; // most specific first

uint64_t blockKey(int bits, uint64_t prefix)
{
    return (static_cast<uint64_t>(bits) << 48) | prefix;
}

std::optional<int> hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return std::nullopt;
}

// The value of text, made of hex digits alone, each digit optionally followed
// by separator every two digits ("00-22-72" with '-', "002272" with none).
std::optional<uint64_t> hexValue(std::string_view text, char separator = 0)
{
    uint64_t value = 0;
    size_t digits = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (separator && digits > 0 && digits % 2 == 0 && text[i] == separator && i + 1 < text.size())
            continue;
        const std::optional<int> digit = hexDigit(text[i]);
        if (!digit || digits == 12)
            return std::nullopt;
        value = value << 4 | static_cast<uint64_t>(*digit);
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return value;
}

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

TVendorRegistry::TVendorRegistry(std::string directory)
    : m_directory(std::move(directory))
{
}

std::string TVendorRegistry::Vendor(const std::array<uint8_t, 6>& mac)
{
    if (mac[0] & 0x02)
        return std::string();
    Load();
    uint64_t value = 0;
    for (uint8_t byte : mac)
        value = value << 8 | byte;
    if (!m_sorted) {
        std::stable_sort(m_blocks.begin(), m_blocks.end(), [](const Block& a, const Block& b) { return a.key < b.key; });
        m_sorted = true;
    }
    for (int bits : kBlockBits) {
        const uint64_t key = blockKey(bits, value >> (48 - bits));
        const auto found = std::lower_bound(
            m_blocks.begin(), m_blocks.end(), key, [](const Block& block, uint64_t k) { return block.key < k; });
        if (found != m_blocks.end() && found->key == key)
            return m_names.substr(found->offset, found->length);
    }
    return std::string();
}

void TVendorRegistry::Load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    for (const char* name : { "oui.txt", "mam.txt", "oui36.txt" }) {
        const int fd = ::open((m_directory + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Mapped rather than read: the registry is several megabytes and is
        // read once, from the page cache, so copying it would cost more than
        // scanning it.
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
            ::close(fd);
            continue;
        }
        const bool cut = static_cast<uint64_t>(status.st_size) > kMaxFileBytes;
        const size_t size = cut ? kMaxFileBytes : static_cast<size_t>(status.st_size);
        void* const mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        ::close(fd);
        if (mapped == MAP_FAILED)
            continue;
        std::string_view text(static_cast<const char*>(mapped), size);
        // A file cut at the cap ends with the last whole line before it.
        if (cut)
            text = text.substr(0, text.rfind('\n') == std::string_view::npos ? 0 : text.rfind('\n') + 1);
        AddRegistryText(text);
        ::munmap(mapped, size);
    }
}

void TVendorRegistry::AddRegistryText(std::string_view text)
{
    // Only the "(base 16)" lines name blocks, a few in every hundred of the
    // file's lines: they are found by their mark, not line by line. Each byte
    // is looked at a bounded number of times, whatever the file holds.
    size_t from = 0; // a line start: nothing before it is read again
    for (;;) {
        const size_t mark = text.find(kBase16Mark, from);
        if (mark == std::string_view::npos)
            return;
        const size_t back = text.substr(from, mark - from).rfind('\n');
        const size_t lineStart = back == std::string_view::npos ? from : from + back + 1;
        const size_t lineEnd = std::min(text.find('\n', mark), text.size());
        // The line before it, which an MA-M or MA-S block needs: its "(hex)" line.
        std::string_view previous;
        if (lineStart > from) {
            const std::string_view before = text.substr(from, lineStart - 1 - from);
            const size_t previousBreak = before.rfind('\n');
            previous = previousBreak == std::string_view::npos ? before : before.substr(previousBreak + 1);
        }
        addBlock(text.substr(lineStart, lineEnd - lineStart), previous);
        from = lineEnd + 1;
        if (from >= text.size())
            return;
    }
}

void TVendorRegistry::addBlock(std::string_view line, std::string_view previous)
{
    // "002272     (base 16)\t\tName": an MA-L block. An MA-M or MA-S block
    // narrows down the assignment of the "(hex)" line before it with a range
    // of the low 24 bits: "00-22-72   (hex)\t\tName" then
    // "B00000-BFFFFF     (base 16)\t\tName".
    const auto split = [](std::string_view text, std::string_view mark) -> std::optional<std::string_view> {
        const size_t idEnd = text.find_first_of(" \t");
        if (idEnd == std::string_view::npos || !trimmed(text.substr(idEnd)).starts_with(mark))
            return std::nullopt;
        return text.substr(0, idEnd);
    };
    const std::optional<std::string_view> id = split(line, kBase16Mark);
    if (!id)
        return;
    const std::string_view rest = trimmed(line.substr(id->size()));
    const std::string_view vendor = trimmed(rest.substr(kBase16Mark.size()));
    if (vendor.empty())
        return;
    std::optional<uint64_t> prefix;
    int bits = 24;
    if (id->size() == 6) {
        prefix = hexValue(*id);
    } else if (id->size() == 13 && (*id)[6] == '-') {
        const std::optional<std::string_view> hexId = split(previous, kHexMark);
        const std::optional<uint64_t> assignment
            = hexId && hexId->size() == 8 ? hexValue(*hexId, '-') : std::nullopt;
        // The block's own digits are those its low and high ends share; the
        // rest run from all zeros to all ones.
        const std::string_view low = id->substr(0, 6), high = id->substr(7);
        size_t shared = 0;
        while (shared < 6 && hexDigit(low[shared]) && hexDigit(low[shared]) == hexDigit(high[shared]))
            ++shared;
        bool range = assignment && (shared == 1 || shared == 3);
        for (size_t i = shared; range && i < 6; ++i)
            range = hexDigit(low[i]) == 0 && hexDigit(high[i]) == 15;
        if (range) {
            bits = 24 + 4 * static_cast<int>(shared);
            if (const std::optional<uint64_t> own = hexValue(low.substr(0, shared)))
                prefix = *assignment << (4 * shared) | *own;
        }
    }
    if (!prefix || m_names.size() + vendor.size() > UINT32_MAX)
        return;
    m_blocks.push_back({ blockKey(bits, *prefix), static_cast<uint32_t>(m_names.size()),
        static_cast<uint32_t>(vendor.size()) });
    m_names += vendor;
    m_sorted = false;
}
