/*
 * Parses JSON into a JsonNode tree by driving nlohmann's SAX reader with a builder that keeps a
 * stack of open arrays and objects. Each finished scalar or container is appended to the innermost
 * open container, or becomes the root when none is open. A key arrives before its value and is
 * parked until that value lands, so repeated keys and their order survive. Only booleans, unsigned
 * integers and strings carry their value into the node; signed and float numbers keep just their
 * kind.
 */
#include "common/json_tree.hpp"

#include <new>
#include <nlohmann/json.hpp>

namespace orvane {
namespace {

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    JsonNode root;
    std::string error;

    bool null() override { return put(JsonNode{}); }
    bool boolean(bool v) override {
        JsonNode n; n.kind = JsonNode::Kind::Bool; n.boolean = v;
        return put(std::move(n));
    }
    bool number_integer(number_integer_t) override {
        JsonNode n; n.kind = JsonNode::Kind::Signed;
        return put(std::move(n));
    }
    bool number_unsigned(number_unsigned_t v) override {
        JsonNode n; n.kind = JsonNode::Kind::Unsigned; n.unsigned_value = v;
        return put(std::move(n));
    }
    bool number_float(number_float_t, const string_t&) override {
        JsonNode n; n.kind = JsonNode::Kind::Float;
        return put(std::move(n));
    }
    bool string(string_t& v) override {
        JsonNode n; n.kind = JsonNode::Kind::String; n.text = std::move(v);
        return put(std::move(n));
    }
    bool binary(binary_t&) override { return fail("binary value"); }
    bool start_object(std::size_t) override { return open(JsonNode::Kind::Object); }
    bool key(string_t& k) override {
        pending_key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JsonNode::Kind::Array); }
    bool end_array() override { return close(); }
    // pos is the byte offset the reader reports, and the rest is the library exception's text.
    // Returning false ends the parse.
    bool parse_error(std::size_t pos, const std::string&, const nlohmann::detail::exception& ex) override {
        error = "at byte " + std::to_string(pos) + ": " + ex.what();
        return false;
    }

private:
    std::vector<JsonNode> stack_;
    std::vector<std::string> keys_;  // key under which each open object member will land
    std::string pending_key_;
    bool have_root_ = false;

    bool fail(std::string why) {
        error = std::move(why);
        return false;
    }
    // With nothing open, this is the top-level value. Otherwise an object member takes the pending
    // key, which is moved out and so left empty.
    bool put(JsonNode n) {
        if (stack_.empty()) {
            root = std::move(n);
            have_root_ = true;
            return true;
        }
        JsonNode& top = stack_.back();
        if (top.kind == JsonNode::Kind::Object)
            top.members.push_back(JsonMember{std::move(pending_key_), std::move(n)});
        else
            top.items.push_back(std::move(n));
        return true;
    }
    bool open(JsonNode::Kind kind) {
        // With JSON_MAX_DEPTH at 128, the opening that would make a 129th open container fails,
        // and the false return stops sax_parse.
        if (stack_.size() >= JSON_MAX_DEPTH) return fail("nesting too deep");
        // The key that names this container is saved, because keys read inside it overwrite
        // pending_key_.
        keys_.push_back(std::move(pending_key_));
        JsonNode n; n.kind = kind;
        stack_.push_back(std::move(n));
        return true;
    }
    bool close() {
        JsonNode n = std::move(stack_.back());
        stack_.pop_back();
        // Restoring the container's own key lets put attach it to its parent under the right name.
        // For an array parent the key is not used.
        pending_key_ = std::move(keys_.back());
        keys_.pop_back();
        return put(std::move(n));
    }
};

}  // namespace

std::expected<JsonNode, std::string> parse_json_tree(std::string_view bytes) {
    // The reader underneath would skip a byte-order mark; a document with one is not JSON to us.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return std::unexpected("byte-order mark before the value");
    // The tree takes many times the document's size; running out of memory refuses the document.
    try {
        TreeBuilder builder;
        // strict (true) makes anything after the value an error, and false leaves comments
        // unaccepted.
        const bool ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &builder,
                                                  nlohmann::json::input_format_t::json, true, false);
        // Falls back to a generic text when the builder recorded no message.
        if (!ok) return std::unexpected(builder.error.empty() ? std::string("invalid JSON") : builder.error);
        return std::move(builder.root);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("out of memory"));
    }
}

}  // namespace orvane
