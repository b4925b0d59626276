// TVendorRegistry: the organisation behind a MAC address, from the IEEE
// registry files of the Debian package ieee-data: oui.txt (MA-L, 24-bit
// blocks) and, where present, mam.txt (MA-M, 28-bit) and oui36.txt (MA-S,
// 36-bit). The most specific block wins.
//
// The files are read once, at the first lookup, each up to kMaxFileBytes;
// lines that are not a well-formed block line are skipped. A missing file
// simply gives no vendors. Locally administered addresses (bit 0x02 of the
// first octet) belong to no organisation. One thread at a time.
//
// Reading the files means scanning some 7 MB for 40,000 or so blocks, which
// costs a sweep more CPU than everything else its records need. So the table
// read from them is kept in an index file (in the user's cache directory),
// valid for as long as the files are the same versions: later runs map the
// index and look a few blocks up in it, reading nothing else.
#ifndef SONDRIX2_HOSTS_VENDORREGISTRY_H
#define SONDRIX2_HOSTS_VENDORREGISTRY_H

#include "platform/Files.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TVendorRegistry
{
public:
    static constexpr const char* kDefaultDirectory = "/usr/share/ieee-data";
    static constexpr size_t kMaxFileBytes = 32 * 1024 * 1024;

    // indexPath "" keeps no index.
    explicit TVendorRegistry(std::string directory = kDefaultDirectory, std::string indexPath = DefaultIndexPath());

    // The index of the user's cache directory.
    static std::string DefaultIndexPath();

    // The vendor of mac, as the file writes it; empty when unknown. Reads the
    // files (or their index) first if that has not happened yet.
    std::string Vendor(const std::array<uint8_t, 6>& mac);
    // Reads the files now, once: from the index when it was made from the
    // files as they are, else from the files themselves, and then (re)writes
    // the index.
    void Load();
    // Adds the blocks of one registry file's text (any of the three kinds);
    // the first of two blocks with the same prefix stays.
    // The files are read through it; tests and the fuzzer feed it directly.
    void AddRegistryText(std::string_view text);
    // Takes its blocks from index, which must be an index written for the
    // files of version; false, and nothing taken, for anything else. The
    // index file is read through it; the fuzzer feeds it directly.
    bool UseIndex(std::string_view index, std::string_view version);
    // Blocks known so far.
    size_t BlockCount() const;

private:
    // A "(base 16)" line, with the line before it.
    void addBlock(std::string_view line, std::string_view previous);
    // The vendor of the block with key in blocks (Block after Block, sorted
    // by key), which lies in names.
    static std::optional<std::string_view> findBlock(std::string_view blocks, std::string_view names, uint64_t key);
    // The blocks added, sorted by key with the first of equal keys kept.
    void sortBlocks();
    // The files' versions, which an index must have been made for.
    std::string filesVersion() const;
    std::string indexText(std::string_view version) const;

    std::string m_directory;
    std::string m_indexPath;
    bool m_loaded = false;
    struct Block
    {
        uint64_t key; // the block's prefix length in bits (24, 28 or 36) above its prefix
        uint32_t offset; // of its vendor in the vendor text
        uint32_t length;
    };
    // Blocks added from text, sorted before each lookup; the vendors all in
    // one text, so that the blocks of the real files cost no allocation each.
    std::vector<Block> m_blocks;
    std::string m_names;
    bool m_sorted = true;
    // Or the blocks and vendors of a mapped index.
    platform::TMappedFile m_index;
    std::string_view m_indexBlocks; // Block after Block, as the index stores them
    std::string_view m_indexNames;
};

#endif // SONDRIX2_HOSTS_VENDORREGISTRY_H
