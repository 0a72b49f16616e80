#pragma once
#include <string_view>

namespace orvane {

// A page under the site: no scheme and no way up ("://" or "..").
bool is_site_page(std::string_view page);

}  // namespace orvane
