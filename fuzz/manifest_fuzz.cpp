/*
 * Feeds arbitrary bytes to parse_manifest and, when a manifest comes back, looks up its platform
 * artifact.
 */
#include "release/manifest.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto m = orvane::parse_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
    if (m) (void)orvane::find_platform_artifact(*m);
    return 0;
}
