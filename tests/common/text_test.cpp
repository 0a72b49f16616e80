#include "common/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

TEST(EscapeControls, ShowsEveryByteOfAControlOrOfIllFormedTextAsAnEscape) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"1.2.3", "1.2.3"},
        {"", ""},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {"1.0\r\nup to date", "1.0\\x0d\\x0aup to date"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\there\x7f", "tab\\x09here\\x7f"},
        {"\xc2\x9b" "31m", "\\xc2\\x9b31m"},                // C1: the 8-bit CSI
        {"\xc2\x85", "\\xc2\\x85"},                         // C1: next line
        {"\xc2\xa0\xc3\xa9\xe2\x82\xac", "\xc2\xa0\xc3\xa9\xe2\x82\xac"},  // no-break space, é, €: kept
        {"\x9b" "2J", "\\x9b2J"},                           // a lone continuation byte
        {"a\xe2\x82", "a\\xe2\\x82"},                       // a cut-off sequence
        {"C:\\x1b", "C:\\x1b"},                             // text that only looks like an escape is kept
    };
    for (const auto& c : cases) EXPECT_EQ(escape_controls(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace orvane
