#pragma once
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

namespace orvane {

struct State {
    std::optional<std::string> installed_version;
    std::optional<std::string> installed_file;
    bool operator==(const State&) const = default;
};

// The longest state.json that is read; the file the launcher writes holds two short texts.
inline constexpr std::size_t STATE_MAX_BYTES = 4 * 1024 * 1024;

// Reads state.json; anything missing, malformed, not a regular file or longer than
// STATE_MAX_BYTES gives the empty State.
State load_state();
// The reading rules on their own, for bytes already in memory.
State parse_state(std::string_view bytes);

// Writes state.json through state.json.tmp and a rename; the error is the bare system text.
std::expected<void, std::string> save_state(const State& state);
// The exact bytes save_state writes.
std::string serialize_state(const State& state);

}  // namespace orvane
