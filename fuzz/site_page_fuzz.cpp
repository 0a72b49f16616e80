#include "app/site_page.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view page(reinterpret_cast<const char*>(data), size);
    while (!page.empty() && page.front() == '/') page.remove_prefix(1);
    if (orvane::is_site_page(page) &&
        (page.find("..") != std::string_view::npos || page.find("://") != std::string_view::npos))
        __builtin_trap();
    return 0;
}
