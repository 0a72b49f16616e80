#pragma once
#include <string>
#include <string_view>

namespace orvane {

// Removes Unicode white space at both ends (the text is taken as UTF-8).
std::string_view trim_text(std::string_view text);

}  // namespace orvane
