/*
 * Checks that latest_release_or_error refuses with "Check for updates first" until a manifest is
 * stored through set_latest_release, then returns a value equal to that manifest.
 */
#include "app/app.hpp"
#include "commands/latest_release.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(LatestRelease, CopiesTheCachedManifest) {
    // The second argument turns autoplay on, which the test confirms before anything else.
    App app(*build_http_client(), true);
    EXPECT_TRUE(app.autoplay);
    auto none = latest_release_or_error(app);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "Check for updates first");
    Manifest m;
    m.version = "1.0";
    m.game["windows-x86_64"] = Artifact{"f", "u", 1, "s"};
    m.launcher = LauncherRelease{"0.2", {}};
    app.set_latest_release(std::make_shared<const Manifest>(m));
    auto copy = latest_release_or_error(app);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, m);
}

}  // namespace
}  // namespace orvane
