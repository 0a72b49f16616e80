#include "commands/play_command.hpp"

#include "app/app.hpp"
#include "commands/commands.hpp"
#include "commands/game_runs.hpp"
#include "install/paths.hpp"
#include "platform/env.hpp"
#include "platform/error_text.hpp"
#include "platform/file_lock.hpp"
#include "platform/fs_ops.hpp"

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace orvane {
namespace {

// How long a Play pressed during a swap waits for the swap to let go of the game's lock. A
// swap holds it for its look at running programs and two renames.
constexpr auto kSwapPatience = std::chrono::seconds(5);

// The patience, lengthened by the window's test through ORVANE_TEST_PLAY_PATIENCE_MS (a positive
// number of milliseconds), so that a busy machine can't spend it before the test lets go.
std::chrono::milliseconds swap_patience() {
    return platform::env_milliseconds("ORVANE_TEST_PLAY_PATIENCE_MS", kSwapPatience);
}

// Everything after the lock: the build is looked at only now, so a Play pressed during a swap
// sees the build the swap leaves.
CommandResult start_game(AppHandle& handle, App& app, std::optional<platform::FileLock> lock) {
    const auto exe = game_executable_path();
    // Only a file of the build is made executable and started, wherever links lead.
    const auto program = platform::file_inside(exe, game_dir());
    if (!program) return std::unexpected("The game isn't installed yet");
    if (app.game_running.exchange(true)) return std::unexpected("The game is already running");
    // A game another launcher started, or one whose helpers outlived this launcher's watch.
    if (game_lock_held(lock ? 1 : 0)) {
        app.game_running.store(false);
        return std::unexpected("The game is already running");
    }

    const auto user = user_dir();
    std::error_code ec;
    std::filesystem::create_directories(user, ec);
    if (ec) {
        app.game_running.store(false);
        return std::unexpected(platform::io_error_text(ec));
    }

    // Output and errors share one log of the latest run; without it the game inherits ours.
    platform::SpawnOptions options;
    options.working_dir = user;
    // The log is made anew: whatever stood there (a link, a FIFO) is neither written through nor
    // waited on, and a folder there only costs the log.
    auto log = platform::OutputFile::create_replacing(user / "last-run.log", 0644);
    if (log) {
        options.stdout_fd = log->descriptor();  // the child gets its own copies as 1 and 2
        options.stderr_fd = log->descriptor();
    }
    if (lock) options.extra_fd = lock->descriptor();

    platform::make_owner_executable(*program);
    auto child = platform::spawn_process(std::filesystem::absolute(exe, ec).string(), {}, options);
    lock.reset();  // only the game's copy holds it now
    if (!child) {
        app.game_running.store(false);
        return std::unexpected("Couldn't start the game: " + child.error());
    }
    std::thread(watch_game_exit, std::move(*child), handle.clone_handle()).detach();
    return std::string("null");
}

// The lock, or none where the lock file can't be had at all: the game then starts without it.
std::optional<platform::FileLock> lock_or_none(std::expected<std::optional<platform::FileLock>, std::string> got) {
    if (!got) return std::nullopt;
    return std::move(*got);
}

}  // namespace

void play(AppHandle& handle, App& app, CommandAnswer answer) {
    // The game and whatever it starts hold this lock shared as long as they run, after this
    // launcher ended too and where the process list shows nothing of the build: a swap in any
    // launcher sees it. A swap holds it exclusively from its look until "game" holds a build.
    auto lock = platform::FileLock::try_acquire_shared(game_lock_path());
    if (!lock || *lock) {
        answer(start_game(handle, app, lock_or_none(std::move(lock))));
        return;
    }
    // A swap holds it: the rest waits off the window thread, a few seconds at most.
    std::thread([handle = handle.clone_handle(), answer = std::move(answer)] {
        auto waited = platform::FileLock::try_acquire_shared(game_lock_path(), swap_patience());
        if (waited && !*waited)
            return answer(std::unexpected("Couldn't start the game: " + platform::io_error_text(EWOULDBLOCK)));
        answer(start_game(*handle, handle->state(), lock_or_none(std::move(waited))));
    }).detach();
}

void watch_game_exit(platform::ChildProcess game, std::shared_ptr<AppHandle> handle) {
    const std::optional<std::int32_t> code = game.wait();
    App& app = handle->state();
    app.game_running.store(false, std::memory_order_seq_cst);
    if (app.autoplay && code == 0) {
        handle->exit_app(0);
        return;
    }
    handle->emit_event("game-exited", code ? std::to_string(*code) : std::string("null"));
}

}  // namespace orvane
