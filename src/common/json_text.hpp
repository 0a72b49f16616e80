#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace orvane {

// Compact JSON with keys in insertion order; invalid UTF-8 becomes U+FFFD instead of throwing.
inline std::string compact_json(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

template <typename T>
nlohmann::ordered_json json_or_null(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace orvane
