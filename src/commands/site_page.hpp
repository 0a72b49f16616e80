#pragma once
#include <optional>
#include <string_view>

namespace orvane {

// The page under the site, its leading '/' taken off; none when it has a scheme or a way up
// ("://" or "..").
std::optional<std::string_view> site_page_path(std::string_view page);

}  // namespace orvane
