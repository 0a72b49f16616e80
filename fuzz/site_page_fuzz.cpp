/*
 * Traps whenever site_page_path accepts arbitrary input but returns a path that starts with '/',
 * contains "..", or contains "://".
 */
#include "commands/site_page.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto page = orvane::site_page_path(std::string_view(reinterpret_cast<const char*>(data), size));
    if (page && (page->starts_with('/') || page->find("..") != std::string_view::npos ||
                 page->find("://") != std::string_view::npos))
        __builtin_trap();
    return 0;
}
