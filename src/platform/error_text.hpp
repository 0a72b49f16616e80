#pragma once
#include <string>
#include <system_error>

namespace orvane::platform {

// "No such file or directory (os error 2)": the system's message and the error number.
std::string io_error_text(int errnum);
std::string io_error_text(const std::error_code& ec);

}  // namespace orvane::platform
