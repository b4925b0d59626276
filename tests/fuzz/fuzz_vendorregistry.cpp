// The vendor registry reads a file that anyone with the package's files, or a
// broken download, may have filled, and an index file that a crash or a full
// disk may have left damaged: any bytes must be read without reading outside
// them, and a vendor found must be text the file holds.
#include "hosts/VendorRegistry.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TVendorRegistry registry("/nonexistent", "");
    registry.AddRegistryText(text);
    TVendorRegistry indexed("/nonexistent", "");
    indexed.UseIndex(text, "fuzz");
    // The first bytes as an address, and the blocks of a real file.
    std::array<uint8_t, 6> mac {};
    for (size_t i = 0; i < mac.size() && i < size; ++i)
        mac[i] = data[i] & 0xFC;
    for (const std::array<uint8_t, 6>& address : { mac, std::array<uint8_t, 6> { 0x00, 0x22, 0x72, 0x2a, 0xb0, 0 },
             std::array<uint8_t, 6> { 0x70, 0xb3, 0xd5, 0xf2, 0xf0, 0x01 } }) {
        for (TVendorRegistry* reader : { &registry, &indexed }) {
            const std::string vendor = reader->Vendor(address);
            if (!vendor.empty() && text.find(vendor) == std::string_view::npos)
                std::abort();
        }
    }
    return 0;
}
