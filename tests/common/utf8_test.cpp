#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

TEST(LossyUtf8, ReplacesEachIllFormedPartOnce) {
    struct Case {
        std::string in, out;
    };
    const std::string R = "\xef\xbf\xbd";
    const Case cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"\xc3\xa9", "\xc3\xa9"},
        {"a\xff" "b", "a" + R + "b"},
        {"\xe2\x82", R},                   // a cut-off sequence counts once
        {"\xe2\x82" "a", R + "a"},
        {"\xf0\x9f\x98", R},
        {"\xf0\x9f\x98" "\xc3\xa9", R + "\xc3\xa9"},
        {"\x80\x80", R + R},               // stray continuation bytes count one by one
        {"\xed\xa0\x80", R + R + R},       // a surrogate is not UTF-8
        {"\xc0\xaf", R + R},               // nor an overlong form
        {"\xe0\x80\xaf", R + R + R},
        {"\xf4\x90\x80\x80", R + R + R + R},  // nor anything past U+10FFFF
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},  // U+10FFFF itself
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy_utf8(c.in), c.out) << testing::PrintToString(c.in);
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << testing::PrintToString(c.in);
    }
}

}  // namespace
}  // namespace orvane
