#pragma once
#include <expected>
#include <optional>
#include <string>

namespace orvane {

struct State {
    std::optional<std::string> installed_version;
    std::optional<std::string> installed_file;
    bool operator==(const State&) const = default;
};

// Reads state.json; anything missing or malformed gives the empty State.
State load_state();
// The reading rules on their own, for bytes already in memory.
State parse_state(std::string_view bytes);

// Writes state.json through state.json.tmp and a rename; the error is the bare system text.
std::expected<void, std::string> save_state(const State& state);
// The exact bytes save_state writes.
std::string serialize_state(const State& state);

}  // namespace orvane
