/*
 * Tests how progress reports become compact JSON payloads, how the window reporter turns each
 * report into a "progress" event on the handle, and how the console printer writes a phase line
 * only when the phase differs from the last one it saw.
 */
#include "commands/progress_report.hpp"
#include "fake_app_handle.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(Progress, PayloadIsCompactWithTheThreeMembersInOrder) {
    // The largest 64-bit unsigned value is printed in full, so totals are not narrowed to a signed
    // or floating type.
    EXPECT_EQ(progress_payload({"download", 262144, 18446744073709551615ull}),
              R"({"phase":"download","done":262144,"total":18446744073709551615})");
    EXPECT_EQ(progress_payload({"extract", 0, 0}), R"({"phase":"extract","done":0,"total":0})");
    EXPECT_EQ(progress_payload({"a\"b", 1, 2}), R"({"phase":"a\"b","done":1,"total":2})");
}

TEST(Progress, TheWindowReporterEmitsEveryReport) {
    App app(*HttpClient::build(), false);
    test::FakeAppHandle handle(app);
    const ProgressCallback report = report_progress_to_window(handle);
    report({"download", 1, 2});
    report({"download", 2, 2});
    ASSERT_TRUE(emit_progress(handle, {"extract", 0, 0}));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"progress", R"({"phase":"download","done":1,"total":2})"},
        {"progress", R"({"phase":"download","done":2,"total":2})"},
        {"progress", R"({"phase":"extract","done":0,"total":0})"},
    };
    EXPECT_EQ(handle.events(), expected);
}

TEST(Progress, TheConsolePrintsAPhaseWhenItChanges) {
    char* text = nullptr;
    size_t len = 0;
    std::FILE* out = open_memstream(&text, &len);
    std::string last;
    // Repeats of a phase print nothing, and last keeps the most recent phase, so going back to
    // download prints it again.
    for (const Progress& p : std::vector<Progress>{{"download", 1, 9}, {"download", 5, 9}, {"verify", 9, 9},
                                                   {"verify", 9, 9}, {"download", 9, 9}})
        print_progress(last, p, out);
    std::fclose(out);
    EXPECT_EQ(std::string(text, len), "download ...\nverify ...\ndownload ...\n");
    EXPECT_EQ(last, "download");
    std::free(text);
}

}  // namespace
}  // namespace orvane
