// TVendorRegistry: the organisation behind a MAC address, from the IEEE
// registry files of the Debian package ieee-data: oui.txt (MA-L, 24-bit
// blocks) and, where present, mam.txt (MA-M, 28-bit) and oui36.txt (MA-S,
// 36-bit). The most specific block wins.
//
// The files are read once, at the first lookup, each up to kMaxFileBytes;
// lines that are not a well-formed block line are skipped. A missing file
// simply gives no vendors. Locally administered addresses (bit 0x02 of the
// first octet) belong to no organisation. One thread at a time.
#ifndef SONDRIX2_HOSTS_VENDORREGISTRY_H
#define SONDRIX2_HOSTS_VENDORREGISTRY_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TVendorRegistry
{
public:
    static constexpr const char* kDefaultDirectory = "/usr/share/ieee-data";
    static constexpr size_t kMaxFileBytes = 32 * 1024 * 1024;

    explicit TVendorRegistry(std::string directory = kDefaultDirectory);

    // The vendor of mac, as the file writes it; empty when unknown. Reads the
    // files first if that has not happened yet.
    std::string Vendor(const std::array<uint8_t, 6>& mac);
    // Reads the files now, once.
    void Load();
    // Adds the blocks of one registry file's text (any of the three kinds);
    // the first of two blocks with the same prefix stays.
    // The files are read through it; tests and the fuzzer feed it directly.
    void AddRegistryText(std::string_view text);
    // Blocks known so far.
    size_t BlockCount() const { return m_blocks.size(); }

private:
    // A "(base 16)" line, with the line before it.
    void addBlock(std::string_view line, std::string_view previous);

    std::string m_directory;
    bool m_loaded = false;
    struct Block
    {
        uint64_t key; // the block's prefix length in bits (24, 28 or 36) above its prefix
        uint32_t offset; // of its vendor in m_names
        uint32_t length;
    };
    // Sorted by key (the first of equal keys first) before each lookup; the
    // vendors all in one text, so that the 40,000 or so blocks of the real
    // files cost no allocation each.
    std::vector<Block> m_blocks;
    std::string m_names;
    bool m_sorted = true;
};

#endif // SONDRIX2_HOSTS_VENDORREGISTRY_H
