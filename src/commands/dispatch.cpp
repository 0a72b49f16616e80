/*
 * Routes the page's commands. dispatch_command looks up the request's name in a fixed table. It
 * either runs the entry's start at once on the calling thread or hands it to the spawner, with the
 * request moved into the task. Each start takes its arguments with the take_*_arg helpers, runs
 * the command body and resolves the request. Argument errors use the same text shape as the
 * shell's own commands.
 */
#include "commands/dispatch.hpp"

#include <fmt/format.h>

#include <utility>

namespace orvane {
namespace {

using nlohmann::json;

// How a value that has the wrong type is named in an argument error.
std::string unexpected_text(const json& value) {
    // Names the JSON type and, for scalars, the value: 5 gives "integer `5`", and the string x
    // gives "string" followed by x quoted as JSON.
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
        case json::value_t::string: return "string " + json(value).dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

// Fails when args is not an object or lacks the key, e.g. "invalid args `page` for command
// `open_site`: command open_site missing required key page".
std::expected<const json*, std::string> find_arg(const json& args, std::string_view command, std::string_view key) {
    if (args.is_object()) {
        auto it = args.find(key);
        if (it != args.end()) return &*it;
    }
    return std::unexpected(
        argument_error_text(command, key, fmt::format("command {} missing required key {}", command, key)));
}

// Now runs the start on the calling thread; Task hands it to the spawner.
enum class Run { Now, Task };

struct CommandEntry {
    std::string_view name;
    Run run;
    // Takes the arguments, runs the body and answers the request once: an argument error ends
    // it before the body. Play may answer later, from a thread of its own.
    void (*start)(CommandRequest& request);
};

// The commands whose body gives its answer when it returns.
template <CommandResult (*Body)(CommandRequest&)>
void answer_with(CommandRequest& r) {
    r.resolve(Body(r));
}

CommandResult call_status(CommandRequest& r) { return status(*r.handle, r.handle->state()); }
// Play receives the resolver itself so it can answer later from its own thread; the request's
// resolve is empty afterwards.
void start_play(CommandRequest& r) { play(*r.handle, r.handle->state(), std::move(r.resolve)); }
CommandResult call_check(CommandRequest& r) { return check(*r.handle, r.handle->state()); }
CommandResult call_install(CommandRequest& r) { return install(*r.handle, r.handle->state()); }
CommandResult call_update_launcher(CommandRequest& r) { return update_launcher(*r.handle, r.handle->state()); }

CommandResult call_open_path(CommandRequest& r) {
    auto which = take_string_arg(r.args, "open_path", "which");
    if (!which) return std::unexpected(which.error());
    return open_path(*which);
}

CommandResult call_open_site(CommandRequest& r) {
    auto page = take_string_arg(r.args, "open_site", "page");
    if (!page) return std::unexpected(page.error());
    return open_site(*page);
}

CommandResult call_add_to_steam(CommandRequest& r) {
    auto restart = take_bool_arg(r.args, "add_to_steam", "restart");
    if (!restart) return std::unexpected(restart.error());
    return add_to_steam(*r.handle, *restart);
}

// Names are compared exactly. Status, play, open_path and open_site run at once; the other four
// run as tasks.
constexpr CommandEntry COMMANDS[] = {
    {"status", Run::Now, answer_with<call_status>},
    {"play", Run::Now, start_play},
    {"open_path", Run::Now, answer_with<call_open_path>},
    {"open_site", Run::Now, answer_with<call_open_site>},
    {"check", Run::Task, answer_with<call_check>},
    {"install", Run::Task, answer_with<call_install>},
    {"update_launcher", Run::Task, answer_with<call_update_launcher>},
    {"add_to_steam", Run::Task, answer_with<call_add_to_steam>},
};

}  // namespace

std::string command_not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

std::string argument_error_text(std::string_view command, std::string_view key, std::string_view cause) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

std::expected<std::string, std::string> take_string_arg(const json& args, std::string_view command,
                                                        std::string_view key) {
    auto value = find_arg(args, command, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_string())
        return std::unexpected(argument_error_text(
            command, key, fmt::format("invalid type: {}, expected a string", unexpected_text(**value))));
    return (*value)->get<std::string>();
}

std::expected<bool, std::string> take_bool_arg(const json& args, std::string_view command, std::string_view key) {
    auto value = find_arg(args, command, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_boolean())
        return std::unexpected(argument_error_text(
            command, key, fmt::format("invalid type: {}, expected a boolean", unexpected_text(**value))));
    return (*value)->get<bool>();
}

std::expected<std::uint64_t, std::string> take_u64_arg(const json& args, std::string_view command,
                                                       std::string_view key) {
    auto value = find_arg(args, command, key);
    if (!value) return std::unexpected(value.error());
    // A negative integer is a value error rather than a type error: -1 gives "invalid value:
    // integer `-1`, expected u64". Unsigned and non-negative signed integers pass, while floats
    // and other types fail as a type error.
    if ((*value)->is_number_integer() && !(*value)->is_number_unsigned() && (*value)->get<std::int64_t>() < 0)
        return std::unexpected(argument_error_text(
            command, key, fmt::format("invalid value: {}, expected u64", unexpected_text(**value))));
    if (!(*value)->is_number_integer())
        return std::unexpected(argument_error_text(
            command, key, fmt::format("invalid type: {}, expected u64", unexpected_text(**value))));
    return (*value)->get<std::uint64_t>();
}

bool dispatch_command(CommandRequest& request, TaskSpawner& spawner) {
    const CommandEntry* entry = nullptr;
    // The whole table is scanned; its eight names differ, so at most one entry matches.
    for (const auto& e : COMMANDS)
        if (e.name == request.name) entry = &e;
    if (!entry) return false;

    // Moved into a local first, so the caller's request is moved from whether the start answers
    // now or keeps the resolver.
    if (entry->run == Run::Now) {
        CommandRequest r = std::move(request);
        entry->start(r);
        return true;
    }
    // The arguments stay untouched until the task runs.
    spawner.spawn([entry, r = std::move(request)]() mutable { entry->start(r); });
    return true;
}

}  // namespace orvane
