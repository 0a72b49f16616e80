#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct ParsedVersion {
    std::vector<std::uint64_t> numbers;  // never empty
    std::optional<std::string> pre_release;
};

// A loose reading that never fails: unreadable numbers count as 0.
ParsedVersion parse_version(std::string_view text);

// True when a is newer than b.
bool is_newer_version(std::string_view a, std::string_view b);

}  // namespace orvane
