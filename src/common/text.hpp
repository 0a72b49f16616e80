#pragma once
#include <string>
#include <string_view>

namespace orvane {

// Removes Unicode white space at both ends (the text is taken as UTF-8).
std::string_view trim_text(std::string_view text);

// The text with A-Z folded to a-z; every other byte, UTF-8 included, is kept.
std::string ascii_lower(std::string_view text);

// Equal lengths and equal bytes once A-Z are folded to a-z.
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);

// Text from outside as it may reach a terminal: every byte of a control character (U+0000 to
// U+001F, U+007F, U+0080 to U+009F) or of ill-formed UTF-8 is shown as \xNN (two lower-case
// hexadecimal digits), so that no escape sequence, carriage return or line feed gets through.
// Everything else, backslashes included, is kept.
std::string escape_controls(std::string_view text);

}  // namespace orvane
