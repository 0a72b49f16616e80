// The reader when SDL cannot start: one line on standard error, no events, and the thread
// ends, letting go of its handle.
#include "pad/pad_reader.hpp"

#include "app/app.hpp"
#include "fake_app_handle.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

// Stands in for SDL's own: on Linux its start-up cannot be made to fail from outside.
extern "C" int SDL_InitSubSystem(Uint32) {
    return SDL_SetError("no joystick driver here");
}

namespace orvane {
namespace {

TEST(PadThreadUnavailable, PrintsOneLineAndEnds) {
    auto client = HttpClient::build();
    ASSERT_TRUE(client.has_value());
    App app(std::move(*client), false);
    auto handle = std::make_shared<test::FakeAppHandle>(app);

    testing::internal::CaptureStderr();
    std::thread reader(pad_reader_thread, handle->clone_handle());
    reader.join();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(err, "no gamepad support: no joystick driver here\n");
    EXPECT_TRUE(handle->events().empty());
    EXPECT_EQ(handle.use_count(), 1);
}

TEST(PadThreadUnavailable, AFullStandardErrorDoesNotEndTheLauncher) {
    auto client = HttpClient::build();
    ASSERT_TRUE(client.has_value());
    App app(std::move(*client), false);
    auto handle = std::make_shared<test::FakeAppHandle>(app);

    std::fflush(stderr);
    const int saved = ::dup(2);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ::dup2(full, 2);
    ::close(full);
    // Unbuffered stderr hands the line to the full device at once, which fails the write.
    std::thread reader(pad_reader_thread, handle->clone_handle());
    reader.join();
    ::dup2(saved, 2);
    ::close(saved);
    std::clearerr(stderr);
    EXPECT_EQ(handle.use_count(), 1) << "the thread ended normally";
}

}  // namespace
}  // namespace orvane
