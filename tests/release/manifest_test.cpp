/*
 * Checks parse_manifest against a table of bodies it must accept or reject as a whole, then reads
 * parsed manifests through their fields and find_platform_artifact. Each table row gives a test
 * name, a JSON body and whether a value is expected. A failing row prints the body and, when it
 * was rejected, the parser's error text. The later tests build bodies by joining kArtifact into
 * game maps, then check defaults, repeated keys, exact platform keys, the positional array form
 * and escape decoding.
 */
#include "release/manifest.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// One complete artifact object reused by the field tests; its file, url, size and hash are the
// four values ReadsEveryField compares against after the platform lookup.
const std::string kArtifact = R"({"file":"g.zip","url":"http://x/g.zip","size":10,"sha256":"AB"})";

// One acceptance row; gtest uses name as the generated test's suffix, so each name must be unique
// and made only of letters, digits and underscores.
struct Case {
    const char* name;
    std::string body;
    // True when parse_manifest must return a value, false when it must return an error; no partly
    // filled result is checked.
    bool accepted;
};

class ManifestAcceptance : public testing::TestWithParam<Case> {};

TEST_P(ManifestAcceptance, AcceptsOrRejectsWhole) {
    const Case& c = GetParam();
    auto m = parse_manifest(c.body);
    // m.error() is only evaluated when m holds no value, because the conditional picks the empty
    // string otherwise.
    EXPECT_EQ(m.has_value(), c.accepted) << c.body << (m ? "" : " -> " + m.error());
}

// The rows pin the rules. version is the only required key, spelled in lower case, a string and
// given once. commit and publishedAt may be null but not numbers. game may not be null, but
// launcher may. size must be a plain non-negative integer within 64 bits: 18446744073709551615
// passes and one more fails, as do 1.0, 1e6 and -0. An artifact may be a four-item array, and the
// whole body a five-item array but not a one- or six-item one. A byte order mark, trailing text, a
// second value or 5000-deep nesting fails even under unknown keys.
INSTANTIATE_TEST_SUITE_P(
    Rules, ManifestAcceptance,
    testing::Values(
        Case{"only_version", R"({"version":"1.0"})", true},
        Case{"empty_version", R"({"version":""})", true},
        Case{"missing_version", R"({"commit":"abc"})", false},
        Case{"capital_version_only", R"({"Version":"1.0"})", false},
        Case{"version_null", R"({"version":null})", false},
        Case{"version_number", R"({"version":1})", false},
        Case{"version_twice", R"({"version":"1","version":"2"})", false},
        Case{"game_null", R"({"version":"1","game":null})", false},
        Case{"launcher_null", R"({"version":"1","launcher":null})", true},
        Case{"commit_null", R"({"version":"1","commit":null})", true},
        Case{"commit_number", R"({"version":"1","commit":5})", false},
        Case{"published_number", R"({"version":"1","publishedAt":5})", false},
        Case{"unknown_nested_keys", R"({"x":{"a":[1,{"b":null}]},"version":"1","game":{"windows-x86_64":{"file":"g","url":"u","size":1,"sha256":"s","extra":[[]]}},"launcher":{"version":"2","more":{},"files":{}}})", true},
        Case{"size_zero", R"({"version":"1","game":{"k":{"file":"g","url":"u","size":0,"sha256":"s"}}})", true},
        Case{"size_max", R"({"version":"1","game":{"k":{"file":"g","url":"u","size":18446744073709551615,"sha256":"s"}}})", true},
        Case{"size_max_plus_one", R"({"version":"1","game":{"k":{"file":"g","url":"u","size":18446744073709551616,"sha256":"s"}}})", false},
        Case{"size_fraction", R"({"version":"1","game":{"k":{"file":"g","url":"u","size":1.0,"sha256":"s"}}})", false},
        Case{"size_exponent", R"({"version":"1","game":{"k":{"file":"g","url":"u","size":1e6,"sha256":"s"}}})", false},
        Case{"size_negative", R"({"version":"1","game":{"k":{"file":"g","url":"u","size":-1,"sha256":"s"}}})", false},
        Case{"size_minus_zero", R"({"version":"1","game":{"k":{"file":"g","url":"u","size":-0,"sha256":"s"}}})", false},
        Case{"size_string", R"({"version":"1","game":{"k":{"file":"g","url":"u","size":"10","sha256":"s"}}})", false},
        Case{"size_null", R"({"version":"1","game":{"k":{"file":"g","url":"u","size":null,"sha256":"s"}}})", false},
        Case{"artifact_missing_sha", R"({"version":"1","game":{"k":{"file":"g","url":"u","size":1}}})", false},
        Case{"artifact_null_in_map", R"({"version":"1","game":{"k":null}})", false},
        Case{"artifact_as_array", R"({"version":"1","game":{"k":["g","u",1,"s"]}})", true},
        Case{"artifact_array_short", R"({"version":"1","game":{"k":["g","u",1]}})", false},
        Case{"array_form_five", R"(["1.0",null,null,{},null])", true},
        Case{"array_form_one", R"(["1.0"])", false},
        Case{"array_form_six", R"(["1.0",null,null,{},null,null])", false},
        Case{"launcher_array_version_only", R"({"version":"1","launcher":["2"]})", true},
        Case{"launcher_array_empty", R"({"version":"1","launcher":[]})", false},
        Case{"launcher_array_three", R"({"version":"1","launcher":["2",{},null]})", false},
        Case{"launcher_files_null", R"({"version":"1","launcher":{"version":"2","files":null}})", false},
        Case{"launcher_missing_version", R"({"version":"1","launcher":{"files":{}}})", false},
        Case{"top_level_null", "null", false},
        Case{"top_level_string", R"("1.0")", false},
        Case{"empty_body", "", false},
        Case{"not_json", "<html>", false},
        Case{"byte_order_mark", "\xEF\xBB\xBF{\"version\":\"1\"}", false},
        Case{"surrounding_whitespace", " \t\r\n{\"version\":\"1\"}\n ", true},
        Case{"trailing_garbage", R"({"version":"1"} x)", false},
        Case{"two_values", R"({"version":"1"}{})", false},
        Case{"deep_unknown_value", "{\"version\":\"1\",\"x\":" + std::string(5000, '[') + std::string(5000, ']') + "}", false}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Both game entries are the same kArtifact, so the lookup returns equal fields whichever key
// matches; publishedAt is kept as raw text, not parsed as a date.
TEST(Manifest, ReadsEveryField) {
    auto m = parse_manifest(R"({"version":"2.1","commit":"c0ffee","publishedAt":"2026-01-02",
        "game":{"windows-x86_64":)" + kArtifact + R"(,"linux":)" + kArtifact + R"(},
        "launcher":{"version":"0.2","files":{"windows-x86_64-nsis":)" + kArtifact + "}}}");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version, "2.1");
    EXPECT_EQ(m->commit, "c0ffee");
    EXPECT_EQ(m->published_at, "2026-01-02");
    const Artifact* a = find_platform_artifact(*m);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(*a, (Artifact{"g.zip", "http://x/g.zip", 10, "AB"}));
    ASSERT_TRUE(m->launcher);
    EXPECT_EQ(m->launcher->version, "0.2");
    // The count is 1 only because INSTALLER_ARTIFACT names the single launcher file key,
    // windows-x86_64-nsis, given in the body above.
    EXPECT_EQ(m->launcher->files.count(std::string(INSTALLER_ARTIFACT)), 1u);
}

// A body with just a version leaves commit, publishedAt and launcher unset and game empty, so the
// platform lookup returns nullptr instead of failing.
TEST(Manifest, OnlyVersionHasDefaults) {
    auto m = parse_manifest(R"({"version":"1.0"})");
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->commit);
    EXPECT_FALSE(m->published_at);
    EXPECT_TRUE(m->game.empty());
    EXPECT_FALSE(m->launcher);
    EXPECT_EQ(find_platform_artifact(*m), nullptr);
}

// Repeated keys inside the game map are accepted, unlike a repeated top-level version, and the
// later object replaces the earlier one.
TEST(Manifest, RepeatedPlatformKeyKeepsTheLaterEntry) {
    auto m = parse_manifest(R"({"version":"1","game":{
        "windows-x86_64":{"file":"first","url":"u","size":1,"sha256":"s"},
        "windows-x86_64":{"file":"second","url":"u","size":2,"sha256":"s"}}})");
    ASSERT_TRUE(m);
    ASSERT_NE(find_platform_artifact(*m), nullptr);
    EXPECT_EQ(find_platform_artifact(*m)->file, "second");
}

// Keys that differ only in case or by a trailing space do not match, so the lookup neither folds
// case nor trims.
TEST(Manifest, PlatformLookupIsExact) {
    for (const char* key : {"Windows-x86_64", "windows-x86_64 ", "WINDOWS-X86_64"}) {
        auto m = parse_manifest(std::string(R"({"version":"1","game":{")") + key + "\":" + kArtifact + "}}");
        ASSERT_TRUE(m);
        EXPECT_EQ(find_platform_artifact(*m), nullptr) << key;
    }
}

// Positional order is version, commit, publishedAt, game, launcher; the artifact and the launcher
// may be arrays too, and a one-item launcher array leaves files empty.
TEST(Manifest, ArrayFormsFillFieldsInOrder) {
    auto m = parse_manifest(R"(["3.0","abc","when",{"windows-x86_64":["f","u",7,"d"]},["0.9"]])");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version, "3.0");
    EXPECT_EQ(m->commit, "abc");
    EXPECT_EQ(m->published_at, "when");
    ASSERT_NE(find_platform_artifact(*m), nullptr);
    EXPECT_EQ(find_platform_artifact(*m)->size, 7u);
    ASSERT_TRUE(m->launcher);
    EXPECT_EQ(m->launcher->version, "0.9");
    EXPECT_TRUE(m->launcher->files.empty());
}

TEST(Manifest, DecodesEscapesInKeysAndValues) {
    auto m = parse_manifest(R"({"vers\u0069on":"1.\u0030","\u0063ommit":null})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->version, "1.0");
}

}  // namespace
}  // namespace orvane
