// Our binary VDF against an independent implementation, Debian's python3-vdf.
#include "steam/vdf.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <random>

namespace orvane {
namespace {

using nlohmann::json;
using test::read_file;
using test::run_program;
using test::TempDir;

std::string python() {
    // Debian's interpreter is the one with python3-vdf; another python3 may come first on PATH.
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// The crosscheck script is found through ORVANE_SOURCE_DIR, so the test doesn't depend on the
// working directory.
std::string script() { return std::string(ORVANE_SOURCE_DIR) + "/tests/steam/vdf_crosscheck.py"; }

// The first argument picks the script's mode; run_program returns its exit code and error output.
test::RunResult crosscheck(const std::vector<std::string>& args) {
    std::vector<std::string> argv{python(), script()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
}

// Two lowercase hex digits per byte, high nibble first, so the byte 0x7f becomes "7f".
std::string hex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The same canonical form the script prints.
json canon(const VdfMap& map) {
    // Each entry becomes [key, kind, value], in file order, so duplicate keys and their order are
    // compared too. For example, int32 appid 1 becomes ["appid","int32",1].
    json out = json::array();
    for (const auto& e : map.entries) {
        json value;
        const char* kind;
        // Floats are compared as the hex of their four stored bytes, so no conversion can change
        // their bits.
        if (const auto* m = std::get_if<VdfMap>(&e.value)) kind = "map", value = canon(*m);
        else if (const auto* s = std::get_if<std::string>(&e.value)) kind = "str", value = *s;
        else if (const auto* i = std::get_if<std::int32_t>(&e.value)) kind = "int32", value = *i;
        else if (const auto* f = std::get_if<VdfFloat32>(&e.value)) kind = "float32", value = hex(f->bytes);
        else kind = "uint64", value = std::get<std::uint64_t>(e.value);
        out.push_back(json::array({e.key, kind, value}));
    }
    return out;
}

// Random trees of valid UTF-8 keys and texts (python3-vdf decodes them) and no NaN floats
// (Python's float conversion may change their bits).
VdfMap random_map(std::mt19937& rng, int depth) {
    static const std::vector<std::string> keys{"", "0", "1", "appid", "AppName", "EXE", "tags", "\xc3\xa9t\xc3\xa9",
                                               "\xe6\x97\xa5", "with space"};
    static const std::vector<std::string> texts{"", "Orvane", "\"/opt/Orvane/orvane.AppImage\"", "--play",
                                                "\xc3\xbc\xc3\x9f", std::string(500, 'y')};
    // Returns a uniform index in [0, n-1]; n must be at least 1.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    VdfMap map;
    // 0 to 6 entries, so empty maps also occur.
    const std::size_t count = pick(7);
    for (std::size_t i = 0; i < count; ++i) {
        std::string key = keys[pick(keys.size())];
        // Below depth 4, the choice is 0 to 4, and 4 falls to the uint64 default. From depth 4 on,
        // it is pick(3)+1, so 1 to 3: string, int32 or float only, with no nested map. This bounds
        // the tree's depth.
        switch (pick(depth < 4 ? 5 : 3) + (depth < 4 ? 0 : 1)) {
        case 0: map.entries.push_back({key, random_map(rng, depth + 1)}); break;
        case 1: map.entries.push_back({key, texts[pick(texts.size())]}); break;
        case 2: map.entries.push_back({key, static_cast<std::int32_t>(rng())}); break;
        case 3: {
            std::uint32_t bits;
            // Rejects bit patterns whose exponent is all ones and whose mantissa is non-zero,
            // which are the NaNs. Infinities are kept.
            do bits = rng(); while (((bits >> 23) & 0xFF) == 0xFF && (bits & 0x7FFFFF) != 0);
            // The low byte comes first, so bits 0x3f800000 are stored as {0x00, 0x00, 0x80, 0x3f}.
            map.entries.push_back({key, VdfFloat32{{std::uint8_t(bits), std::uint8_t(bits >> 8),
                                                     std::uint8_t(bits >> 16), std::uint8_t(bits >> 24)}}});
            break;
        }
        // mt19937 gives 32 bits per call, so two calls fill the high half and the low half.
        default: map.entries.push_back({key, (std::uint64_t(rng()) << 32) | rng()}); break;
        }
    }
    return map;
}

// The script writes count files, each with a JSON canonical form. Each file must read here to its
// last byte, match that form, and write back the same bytes.
TEST(VdfPython, FilesItWritesReadTheSameHereAndRoundTripByteForByte) {
    TempDir dir;
    const int count = 60;
    auto made = crosscheck({"write-samples", dir.path().string(), std::to_string(count)});
    ASSERT_EQ(made.exit_code, 0) << "python3-vdf is needed: " << made.err;
    for (int n = 0; n < count; ++n) {
        const std::string bytes = read_file(dir / ("sample_" + std::to_string(n) + ".vdf"));
        VdfCursor cursor{bytes, 0};
        auto map = read_vdf_map(cursor);
        ASSERT_TRUE(map) << "sample " << n << ": " << map.error();
        EXPECT_EQ(cursor.pos, bytes.size());
        EXPECT_EQ(canon(*map), json::parse(read_file(dir / ("sample_" + std::to_string(n) + ".json"))))
            << "sample " << n;
        std::string again;
        write_vdf_map(*map, again);
        EXPECT_EQ(again, bytes) << "sample " << n;
    }
}

TEST(VdfPython, FilesWeWriteReadTheSameThere) {
    TempDir dir;
    // The fixed seed makes the same trees on every run.
    std::mt19937 rng(7);
    const int count = 60;
    std::vector<std::pair<VdfMap, std::string>> written;
    for (int n = 0; n < count; ++n) {
        VdfMap map = random_map(rng, 0);
        if (map.entries.empty()) map.entries.push_back({"shortcuts", VdfMap{}});  // python3-vdf writes nothing for {}
        std::string bytes;
        write_vdf_map(map, bytes);
        test::write_file(dir / ("ours_" + std::to_string(n) + ".vdf"), bytes);
        written.emplace_back(std::move(map), std::move(bytes));
    }
    // The script writes a canonical JSON file and a re-written .redump.vdf for each of our files.
    auto read = crosscheck({"read-all", dir.path().string(), std::to_string(count)});
    ASSERT_EQ(read.exit_code, 0) << "python3-vdf is needed: " << read.err;
    for (int n = 0; n < count; ++n) {
        const std::string name = "ours_" + std::to_string(n);
        EXPECT_EQ(json::parse(read_file(dir / (name + ".json"))), canon(written[n].first)) << name;
        // And python3-vdf writes the tree it read back to the very same bytes.
        EXPECT_EQ(read_file(dir / (name + ".redump.vdf")), written[n].second) << name;
    }
}

}  // namespace
}  // namespace orvane
