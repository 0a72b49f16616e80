#pragma once
// The page's eight commands: picked by exact name, arguments taken from the request's
// JSON object, quick ones answered at once, long ones run as tasks.
#include "app/app_handle.hpp"
#include "commands/commands.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvane {

// One call of the page. `resolve` answers it; the dispatcher calls it at most once.
struct CommandRequest {
    std::string name;
    nlohmann::json args = nlohmann::json::object();
    std::shared_ptr<AppHandle> handle;
    std::function<void(CommandResult)> resolve;
};

// Where the long commands run: the shell's task pool, or plain threads in tests.
class TaskSpawner {
public:
    virtual ~TaskSpawner() = default;
    // Runs the task later on another thread; the caller never waits for it.
    virtual void spawn(std::function<void()> task) = 0;
};

// True when the name is one of the eight; the request is then moved from and answered now,
// by its task, or (play during a swap) by a thread of its own. False leaves the request
// untouched and unanswered.
bool dispatch_command(CommandRequest& request, TaskSpawner& spawner);

// The rejection for a name that no handler knows.
std::string command_not_found_text(std::string_view name);

// The argument error: names the key and the command and ends with the cause.
std::string argument_error_text(std::string_view command, std::string_view key, std::string_view cause);

// Arguments of the shell's own commands are taken with the same rules and texts.
std::expected<std::string, std::string> take_string_arg(const nlohmann::json& args, std::string_view command,
                                                        std::string_view key);
std::expected<bool, std::string> take_bool_arg(const nlohmann::json& args, std::string_view command,
                                               std::string_view key);
std::expected<std::uint64_t, std::string> take_u64_arg(const nlohmann::json& args, std::string_view command,
                                                       std::string_view key);

}  // namespace orvane
