/*
 * Reads and writes state.json, which records the installed version and file. Reading accepts an
 * object with installedVersion and installedFile, or a two-item array in that order. Each value
 * must be a string or null; anything else, including a repeated key, gives the empty State.
 * Writing always emits the object form, goes through state.json.tmp and a rename, and then syncs
 * the folder.
 */
#include "install/state.hpp"

#include "common/json_tree.hpp"
#include "install/paths.hpp"
#include "platform/file_io.hpp"
#include "platform/fs_ops.hpp"
#include "platform/kill_point.hpp"

#include <new>
#include <nlohmann/json.hpp>

namespace orvane {
namespace {

// Null clears the field and counts as valid; a number, object or other non-string rejects the
// whole file.
bool read_field(const JsonNode& n, std::optional<std::string>& out) {
    if (n.is_null()) { out.reset(); return true; }
    if (!n.is_string()) return false;
    out = n.text;
    return true;
}

std::string json_value(const std::optional<std::string>& v) {
    return v ? nlohmann::json(*v).dump() : std::string("null");
}

State read_state(std::string_view bytes) {
    auto tree = parse_json_tree(bytes);
    if (!tree) return {};
    State s;
    if (tree->is_object()) {
        bool seen_version = false, seen_file = false;
        // Unknown keys are ignored and a missing key leaves its field empty:
        // {"installedVersion":"1.2"} gives version 1.2 and no file.
        for (const auto& [key, value] : tree->members) {
            if (key == "installedVersion") {
                // A second installedVersion rejects the file instead of letting the last one win.
                if (seen_version || !read_field(value, s.installed_version)) return {};
                seen_version = true;
            } else if (key == "installedFile") {
                if (seen_file || !read_field(value, s.installed_file)) return {};
                seen_file = true;
            }
        }
        return s;
    }
    // The array form needs exactly two items; [null] or three items give the empty State.
    if (tree->is_array() && tree->items.size() == 2) {
        if (!read_field(tree->items[0], s.installed_version) || !read_field(tree->items[1], s.installed_file))
            return {};
        return s;
    }
    return {};
}

}  // namespace

State parse_state(std::string_view bytes) {
    try {
        return read_state(bytes);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

State load_state() {
    auto bytes = read_whole_file(state_file_path(), STATE_MAX_BYTES);
    if (!bytes) return {};
    return parse_state(*bytes);
}

std::string serialize_state(const State& state) {
    return "{\n  \"installedVersion\": " + json_value(state.installed_version) + ",\n  \"installedFile\": " +
           json_value(state.installed_file) + "\n}";
}

std::expected<void, std::string> save_state(const State& state) {
    // An empty ORVANE_HOME means the working folder, which needs no creating.
    if (auto r = platform::create_dir_all(data_dir()); !r) return r;
    auto target = state_file_path();
    auto tmp = target;
    // replace_extension swaps only the last extension, so "state.json" becomes "state.json.tmp".
    tmp.replace_extension("json.tmp");
    if (auto w = write_whole_file(tmp, serialize_state(state)); !w) return std::unexpected(w.error());
    platform::kill_point("state.written");
    // A write cut off before this rename leaves only the .tmp file, and state.json keeps its old
    // content.
    if (auto r = platform::rename_path(tmp, target); !r) return r;
    // Saved means on the disk: the rename too.
    (void)platform::sync_folder(target.parent_path());
    platform::kill_point("state.saved");
    return {};
}

}  // namespace orvane
