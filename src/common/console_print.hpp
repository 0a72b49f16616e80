#pragma once
// Console lines are written and forgotten: a full or closed stream must neither end the run
// nor change its exit code (fmt::print throws when the write fails).
#include <cstdio>
#include <fmt/format.h>
#include <string>
#include <utility>

namespace orvane {

template <typename... T>
void console_print(std::FILE* stream, fmt::format_string<T...> format, T&&... args) {
    const std::string text = fmt::format(format, std::forward<T>(args)...);
    (void)std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace orvane
