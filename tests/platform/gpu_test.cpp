/*
 * has_gpu looks in a DRI folder: a card node alone does not count, but a file named renderD128
 * does. LIBGL_ALWAYS_SOFTWARE set to "1", "TRUE" or "yes" forces the answer to false; "0", "false"
 * or an empty value does not.
 */
#include "platform/gpu.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(Gpu, ARenderNodeMeansAGpuUnlessSoftwareIsForced) {
    test::TempDir dri;
    // Unset first, so a value in the test's own environment cannot change the early checks.
    test::ScopedEnv unforced("LIBGL_ALWAYS_SOFTWARE", std::nullopt);
    EXPECT_FALSE(has_gpu(dri / "missing"));
    EXPECT_FALSE(has_gpu(dri.path())) << "an empty folder";
    test::write_file(dri / "card0", "");
    EXPECT_FALSE(has_gpu(dri.path())) << "a display without a drawing engine";
    test::write_file(dri / "renderD128", "");
    EXPECT_TRUE(has_gpu(dri.path()));
    for (const auto& [value, gpu] : std::initializer_list<std::pair<const char*, bool>>{
             {"1", false}, {"TRUE", false}, {"yes", false}, {"0", true}, {"false", true}, {"", true}}) {
        test::ScopedEnv forced("LIBGL_ALWAYS_SOFTWARE", value);
        EXPECT_EQ(has_gpu(dri.path()), gpu) << "'" << value << "'";
    }
}

}  // namespace
}  // namespace orvane
