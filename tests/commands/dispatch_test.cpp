// The command dispatcher with a fake app handle: names, argument errors, quick commands
// answered at once, long ones run as tasks that take their arguments when they run.
#include "app/app.hpp"
#include "commands/dispatch.hpp"
#include "fake_app_handle.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvane {
namespace {

using nlohmann::json;
using test::FakeAppHandle;

// Keeps the spawned tasks for the test to run.
class HeldTasks : public TaskSpawner {
public:
    // Only stores the task, so the test decides when to call it and can see whether the answer
    // came before or after the spawn.
    void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    std::vector<std::function<void()>> tasks;
};

// Runs every task on a thread of its own.
class ThreadTasks : public TaskSpawner {
public:
    // Joins every thread on destruction, so the end of a test's scope waits for all spawned tasks.
    ~ThreadTasks() override {
        for (auto& t : threads) t.join();
    }
    void spawn(std::function<void()> task) override { threads.emplace_back(std::move(task)); }
    std::vector<std::thread> threads;
};

// Collects the results passed to each request's resolver. Resolvers can be called from task
// threads, so every access takes the mutex.
class Answers {
public:
    std::function<void(CommandResult)> resolver() {
        // The lambda captures this, so the Answers must outlive every request given this resolver.
        return [this](CommandResult r) {
            std::lock_guard lock(mutex_);
            results_.push_back(std::move(r));
            changed_.notify_all();
        };
    }
    std::vector<CommandResult> results() {
        std::lock_guard lock(mutex_);
        // Returns a copy so the caller can inspect the results without holding the lock.
        return results_;
    }
    bool wait_for(std::size_t n) {
        std::unique_lock lock(mutex_);
        // Waits up to 60 seconds for at least n results and returns false on timeout, so the test
        // fails instead of hanging.
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return results_.size() >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<CommandResult> results_;
};

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counts requests in flight and records the most seen at once in feed_most_. It always
        // answers 404; the tests count answers, not their content.
        feed_.server().Get("/api/releases/latest", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(feed_mutex_);
            ++feed_in_flight_;
            feed_most_ = std::max(feed_most_, feed_in_flight_);
            feed_changed_.notify_all();
            // Holds each request until a second one has arrived too, or a generous time has passed.
            if (hold_feed_) feed_changed_.wait_for(lock, std::chrono::seconds(30), [&] { return feed_most_ >= 2; });
            --feed_in_flight_;
            res.status = 404;
        });
        feed_.start();
        feed_env_.emplace("ORV_RELEASE_FEED", feed_.url("/api/releases/latest"));
    }

    // Each request gets its own resolver bound to answers, and all requests share the one fake
    // handle.
    CommandRequest request(std::string name, json args, Answers& answers) {
        return CommandRequest{std::move(name), std::move(args), handle_, answers.resolver()};
    }

    test::TempDir home_;
    // HOME, ORVANE_HOME and XDG_DATA_HOME all point inside the temp folder, so no command reaches
    // the user's own folders.
    test::ScopedEnv home_env_{"HOME", home_.path().string()};
    test::ScopedEnv data_env_{"ORVANE_HOME", (home_ / "data").string()};
    test::ScopedEnv xdg_env_{"XDG_DATA_HOME", (home_ / "xdg").string()};
    std::mutex feed_mutex_;
    std::condition_variable feed_changed_;
    int feed_in_flight_ = 0;
    int feed_most_ = 0;
    bool hold_feed_ = false;
    test::LocalServer feed_;  // stopped first, before what its handler uses
    std::optional<test::ScopedEnv> feed_env_;
    App app_{*HttpClient::build(), false};
    // handle_ wraps app_, which is declared before it and so outlives it.
    std::shared_ptr<FakeAppHandle> handle_ = std::make_shared<FakeAppHandle>(app_);
};

// Each name differs from a real command by case, spaces, a trailing newline, hyphens or an extra
// character. Dispatch must refuse each one without answering or spawning a task.
TEST_F(DispatchTest, NamesMatchOnlyWholeAndExact) {
    for (const char* name : {"Status", "STATUS", " status", "status ", "", "check\n", "add-to-steam", "open",
                             "plugin:window|close", "install_"}) {
        Answers answers;
        HeldTasks tasks;
        auto req = request(name, json::object(), answers);
        EXPECT_FALSE(dispatch_command(req, tasks)) << name;
        EXPECT_EQ(req.name, name) << "an unknown request stays with the shell to reject";
        EXPECT_TRUE(answers.results().empty()) << name;
        EXPECT_TRUE(tasks.tasks.empty()) << name;
    }
    EXPECT_EQ(command_not_found_text("Status"), "Command Status not found");
}

// Quick commands answer inside dispatch_command, even when their arguments are bad, and spawn no
// task.
TEST_F(DispatchTest, QuickCommandsAreAnsweredBeforeDispatchReturns) {
    const std::pair<const char*, json> cases[] = {
        {"status", json::object()},
        {"play", json::object()},
        {"open_path", json::object()},            // rejected for its argument, still at once
        {"open_site", json{{"page", nullptr}}},
    };
    for (const auto& [name, args] : cases) {
        Answers answers;
        HeldTasks tasks;
        auto req = request(name, args, answers);
        EXPECT_TRUE(dispatch_command(req, tasks)) << name;
        EXPECT_EQ(answers.results().size(), 1u) << name;
        EXPECT_TRUE(tasks.tasks.empty()) << name;
    }
}

// Each long command spawns exactly one task and answers only when the test runs it. restart is
// passed for add_to_steam's required key; the other commands ignore it as an extra key.
TEST_F(DispatchTest, LongCommandsRunAsTasksAndAnswerWhenTheyEnd) {
    for (const char* name : {"check", "install", "update_launcher", "add_to_steam"}) {
        Answers answers;
        HeldTasks tasks;
        auto req = request(name, json{{"restart", false}}, answers);
        EXPECT_TRUE(dispatch_command(req, tasks)) << name;
        EXPECT_TRUE(answers.results().empty()) << name << " answered before its task ran";
        ASSERT_EQ(tasks.tasks.size(), 1u) << name;
        tasks.tasks.front()();
        EXPECT_EQ(answers.results().size(), 1u) << name;
    }
}

// Each error names the key and the command, then gives the cause. The cause is either a missing
// key (keys match case-sensitively, and an array has none) or a wrong type naming what was found.
TEST_F(DispatchTest, ArgumentErrorsNameTheKeyAndTheCommandAndEndWithTheCause) {
    struct Case {
        const char* name;
        json args;
        const char* error;
    };
    const Case cases[] = {
        {"open_path", json::object(),
         "invalid args `which` for command `open_path`: command open_path missing required key which"},
        {"open_path", json{{"which", 1}},
         "invalid args `which` for command `open_path`: invalid type: integer `1`, expected a string"},
        {"open_path", json{{"which", nullptr}},
         "invalid args `which` for command `open_path`: invalid type: null, expected a string"},
        {"open_path", json{{"Which", "game"}},
         "invalid args `which` for command `open_path`: command open_path missing required key which"},
        {"open_path", json::array({"game"}),
         "invalid args `which` for command `open_path`: command open_path missing required key which"},
        {"open_site", json{{"page", true}},
         "invalid args `page` for command `open_site`: invalid type: boolean `true`, expected a string"},
        {"open_site", json{{"page", json::array()}},
         "invalid args `page` for command `open_site`: invalid type: sequence, expected a string"},
        {"add_to_steam", json{{"restart", "true"}},
         "invalid args `restart` for command `add_to_steam`: invalid type: string \"true\", expected a boolean"},
        {"add_to_steam", json{{"restart", 1}},
         "invalid args `restart` for command `add_to_steam`: invalid type: integer `1`, expected a boolean"},
        {"add_to_steam", json{{"restart", 1.5}},
         "invalid args `restart` for command `add_to_steam`: invalid type: floating point `1.5`, expected a boolean"},
        {"add_to_steam", json{{"restart", json::object()}},
         "invalid args `restart` for command `add_to_steam`: invalid type: map, expected a boolean"},
        {"add_to_steam", json::object(),
         "invalid args `restart` for command `add_to_steam`: command add_to_steam missing required key restart"},
    };
    for (const auto& c : cases) {
        Answers answers;
        HeldTasks tasks;
        auto req = request(c.name, c.args, answers);
        ASSERT_TRUE(dispatch_command(req, tasks));
        // Running any spawned tasks checks the single answer whether it came at dispatch or from a
        // task.
        for (auto& t : tasks.tasks) t();
        const auto results = answers.results();
        ASSERT_EQ(results.size(), 1u) << c.name << " " << c.args.dump();
        ASSERT_FALSE(results[0].has_value()) << c.name << " " << c.args.dump();
        EXPECT_EQ(results[0].error(), c.error);
    }
}

TEST_F(DispatchTest, ArgumentsTakeTheirValuesAndIgnoreExtraKeys) {
    // Each take_* reads only its own key and ignores the others, including the nested array.
    const json args = {{"which", "game"}, {"restart", true}, {"id", 7}, {"extra", {1, 2}}};
    EXPECT_EQ(take_string_arg(args, "open_path", "which"), "game");
    EXPECT_EQ(take_bool_arg(args, "add_to_steam", "restart"), true);
    EXPECT_EQ(take_u64_arg(args, "unlisten", "id"), 7u);
    // For a u64 argument, a negative integer is reported as a wrong value, not a wrong type.
    EXPECT_EQ(take_u64_arg(json{{"id", -1}}, "unlisten", "id").error(),
              "invalid args `id` for command `unlisten`: invalid value: integer `-1`, expected u64");
    // The string comes back with its quote as a plain character, not escaped.
    EXPECT_EQ(take_string_arg(json{{"which", "x\"y"}}, "open_path", "which"), "x\"y");
}

// hold_feed_ makes each feed request wait for a second one. If the checks ran one after another,
// feed_most_ would stay at 1 and each request would wait the full 30 seconds.
TEST_F(DispatchTest, TwoOverlappingChecksAreBothAnswered) {
    {
        std::lock_guard lock(feed_mutex_);
        hold_feed_ = true;
    }
    Answers answers;
    {
        ThreadTasks tasks;
        auto first = request("check", json::object(), answers);
        auto second = request("check", json::object(), answers);
        ASSERT_TRUE(dispatch_command(first, tasks));
        ASSERT_TRUE(dispatch_command(second, tasks));
        EXPECT_EQ(tasks.threads.size(), 2u);
        // Leaving this scope joins both threads before the results are read.
        ASSERT_TRUE(answers.wait_for(2));
    }
    EXPECT_EQ(answers.results().size(), 2u);
    std::lock_guard lock(feed_mutex_);
    EXPECT_EQ(feed_most_, 2) << "each check runs as its own task, both at once";
}

}  // namespace
}  // namespace orvane
