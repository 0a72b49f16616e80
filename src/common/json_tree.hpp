#pragma once
// A JSON document read without losing what the record rules need: object keys in
// document order with repeats kept, and the exact kind of every number.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

struct JsonMember;

struct JsonNode {
    enum class Kind { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint64_t unsigned_value = 0;
    std::string text;                                       // String
    std::vector<JsonNode> items;                            // Array
    std::vector<JsonMember> members;                        // Object, in document order

    bool is_null() const { return kind == Kind::Null; }
    bool is_string() const { return kind == Kind::String; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }
};

struct JsonMember {
    std::string key;
    JsonNode value;
};

// Deeper documents are refused, so that a hostile one cannot exhaust the stack.
inline constexpr std::size_t JSON_MAX_DEPTH = 128;

// One JSON value with only space, tab, line feed and carriage return around it.
// A leading byte-order mark is refused.
std::expected<JsonNode, std::string> parse_json_tree(std::string_view bytes);

}  // namespace orvane
