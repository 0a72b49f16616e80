#pragma once
// Play's answer waited for on the test's thread: the launcher itself never waits for it.
#include "commands/commands.hpp"

#include <future>
#include <memory>

namespace orvane::test {

inline CommandResult play_and_wait(AppHandle& handle, App& app) {
    auto answered = std::make_shared<std::promise<CommandResult>>();
    auto result = answered->get_future();
    play(handle, app, [answered](CommandResult r) { answered->set_value(std::move(r)); });
    return result.get();
}

}  // namespace orvane::test
