// The reader when SDL cannot start: one line on standard error, no events, and the thread
// ends, letting go of its handle.
#include "pad/pad_reader.hpp"

#include "app/app.hpp"
#include "fake_app_handle.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <thread>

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

}  // namespace
}  // namespace orvane
