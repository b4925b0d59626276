#include "hosts/VendorRegistry.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace {

constexpr std::string_view kHexMark = "(hex)";
constexpr std::string_view kBase16Mark = "(base 16)";
constexpr std::array<int, 3> kBlockBits { 36, 28, 24 }; // most specific first
constexpr std::array<const char*, 3> kFileNames { "oui.txt", "mam.txt", "oui36.txt" };
constexpr size_t kMaxIndexBytes = 256 * 1024 * 1024;
constexpr std::string_view kIndexMagic = std::endian::native == std::endian::little
    ? "sondrix2 vendor index 1 little-endian\n"
    : "sondrix2 vendor index 1 big-endian\n";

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

TVendorRegistry::TVendorRegistry(std::string directory, std::string indexPath)
    : m_directory(std::move(directory))
    , m_indexPath(std::move(indexPath))
{
}

std::string TVendorRegistry::DefaultIndexPath()
{
    return platform::UserDirectory("XDG_CACHE_HOME", ".cache") + "/sondrix2/vendor-index";
}

std::string TVendorRegistry::Vendor(const std::array<uint8_t, 6>& mac)
{
    if (mac[0] & 0x02)
        return std::string();
    Load();
    if (!m_sorted)
        sortBlocks();
    uint64_t value = 0;
    for (uint8_t byte : mac)
        value = value << 8 | byte;
    const std::string_view added(reinterpret_cast<const char*>(m_blocks.data()), m_blocks.size() * sizeof(Block));
    for (int bits : kBlockBits) {
        const uint64_t key = blockKey(bits, value >> (48 - bits));
        for (const auto& [blocks, names] :
            { std::pair(m_indexBlocks, m_indexNames), std::pair(added, std::string_view(m_names)) }) {
            if (const std::optional<std::string_view> vendor = findBlock(blocks, names, key))
                return std::string(*vendor);
        }
    }
    return std::string();
}

std::optional<std::string_view> TVendorRegistry::findBlock(
    std::string_view blocks, std::string_view names, uint64_t key)
{
    const auto at = [blocks](size_t i) {
        Block block;
        std::memcpy(&block, blocks.data() + i * sizeof(Block), sizeof(Block));
        return block;
    };
    size_t low = 0, high = blocks.size() / sizeof(Block);
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (at(middle).key < key)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == blocks.size() / sizeof(Block))
        return std::nullopt;
    const Block block = at(low);
    if (block.key != key || uint64_t { block.offset } + block.length > names.size())
        return std::nullopt;
    return names.substr(block.offset, block.length);
}

void TVendorRegistry::sortBlocks()
{
    std::stable_sort(m_blocks.begin(), m_blocks.end(), [](const Block& a, const Block& b) { return a.key < b.key; });
    m_blocks.erase(
        std::unique(m_blocks.begin(), m_blocks.end(), [](const Block& a, const Block& b) { return a.key == b.key; }),
        m_blocks.end());
    m_sorted = true;
}

size_t TVendorRegistry::BlockCount() const
{
    return m_blocks.size() + m_indexBlocks.size() / sizeof(Block);
}

std::string TVendorRegistry::filesVersion() const
{
    std::string version;
    bool any = false;
    for (const char* name : kFileNames) {
        const std::string file = platform::FileVersion(m_directory + "/" + name);
        any = any || !file.empty();
        version += std::string(name) + " " + (file.empty() ? "-" : file) + ";";
    }
    return any ? version : std::string();
}

void TVendorRegistry::Load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    const std::string version = filesVersion();
    if (version.empty())
        return;
    if (!m_indexPath.empty()) {
        platform::TMappedFile index(m_indexPath, kMaxIndexBytes, false);
        if (UseIndex(index.Bytes(), version)) {
            m_index = std::move(index); // the same mapping: the views stay valid
            return;
        }
    }
    for (const char* name : kFileNames) {
        const platform::TMappedFile file(m_directory + "/" + name, kMaxFileBytes, true);
        std::string_view text = file.Bytes();
        // A file cut at the cap ends with the last whole line before it.
        if (file.Cut())
            text = text.substr(0, text.rfind('\n') == std::string_view::npos ? 0 : text.rfind('\n') + 1);
        AddRegistryText(text);
    }
    sortBlocks();
    if (!m_indexPath.empty()) {
        platform::MakeDirectories(platform::ParentDirectory(m_indexPath));
        platform::ReplaceFile(m_indexPath, indexText(version));
    }
}

// The index: its magic line (which tells the byte order of its numbers), the
// files' version, the number of blocks and the length of the vendor text,
// then the blocks as Block after Block, sorted, then the vendor text.
std::string TVendorRegistry::indexText(std::string_view version) const
{
    std::string text = std::string(kIndexMagic) + std::string(version) + "\n";
    const uint64_t counts[2] = { m_blocks.size(), m_names.size() };
    text.append(reinterpret_cast<const char*>(counts), sizeof counts);
    text.append(reinterpret_cast<const char*>(m_blocks.data()), m_blocks.size() * sizeof(Block));
    text += m_names;
    return text;
}

bool TVendorRegistry::UseIndex(std::string_view index, std::string_view version)
{
    const std::string head = std::string(kIndexMagic) + std::string(version) + "\n";
    if (!index.starts_with(head) || index.size() - head.size() < 2 * sizeof(uint64_t))
        return false;
    index.remove_prefix(head.size());
    uint64_t counts[2];
    std::memcpy(counts, index.data(), sizeof counts);
    index.remove_prefix(sizeof counts);
    if (counts[0] > index.size() / sizeof(Block) || index.size() - counts[0] * sizeof(Block) != counts[1])
        return false;
    m_indexBlocks = index.substr(0, counts[0] * sizeof(Block));
    m_indexNames = index.substr(m_indexBlocks.size());
    return true;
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
