#include "install/state.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto s = orvane::parse_state(std::string_view(reinterpret_cast<const char*>(data), size));
    // What was read must survive the launcher's own writer and reader unchanged.
    auto again = orvane::parse_state(orvane::serialize_state(s));
    if (!(again == s)) __builtin_trap();
    return 0;
}
