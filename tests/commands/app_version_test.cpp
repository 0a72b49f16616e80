/*
 * Checks the build's version string and that parse_semantic_version reads major.minor.patch with
 * optional pre-release and build parts and writes it back unchanged.
 */
#include "commands/app_version.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(AppVersion, IsTheBuildsVersionWrittenBack) { EXPECT_EQ(app_version_string(), "0.1.711"); }

TEST(AppVersion, ReadsAndWritesSemanticVersions) {
    for (const char* text : {"0.1.711", "1.2.3-rc.1", "1.2.3+build.5", "10.20.30-alpha+001"}) {
        auto v = parse_semantic_version(text);
        ASSERT_TRUE(v) << text;
        EXPECT_EQ(semantic_version_text(*v), text);
    }
    auto v = parse_semantic_version("0.1.711");
    EXPECT_EQ(v->major, 0u);
    EXPECT_EQ(v->minor, 1u);
    EXPECT_EQ(v->patch, 711u);
    EXPECT_TRUE(v->pre.empty());
    EXPECT_TRUE(v->build.empty());
    // Leading zeros, missing or extra parts, empty suffixes, a prefix letter and non-digits are
    // all refused.
    for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3+", "v1.2.3", "1..3", "1.2.x"})
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

}  // namespace
}  // namespace orvane
