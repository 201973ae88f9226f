#include "style_json.hpp"

#include <nlohmann/json.hpp>

namespace orvex_writers::writer_helper {

namespace {

// Builds a JsonValue tree from SAX events. `open_` holds the arrays and
// objects being filled, outermost first; a pointer into a parent's vector
// stays valid because a parent gets no new child while a child is open.
class TreeBuilder {
 public:
  using json = nlohmann::json;

  bool null() {
    slot();
    return true;
  }
  bool boolean(bool value) {
    JsonValue& v = slot();
    v.kind = JsonValue::Kind::Bool;
    v.boolean = value;
    return true;
  }
  bool number_integer(json::number_integer_t value) {
    JsonValue& v = slot();
    v.kind = JsonValue::Kind::Negative;
    v.negative = value;
    return true;
  }
  bool number_unsigned(json::number_unsigned_t value) {
    JsonValue& v = slot();
    v.kind = JsonValue::Kind::Unsigned;
    v.non_negative = value;
    return true;
  }
  bool number_float(json::number_float_t value, const json::string_t&) {
    JsonValue& v = slot();
    v.kind = JsonValue::Kind::Float;
    v.floating = value;
    return true;
  }
  bool string(json::string_t& value) {
    JsonValue& v = slot();
    v.kind = JsonValue::Kind::String;
    v.text = std::move(value);
    return true;
  }
  bool binary(json::binary_t&) { return false; }  // not produced by JSON text

  bool start_object(std::size_t) { return open(JsonValue::Kind::Object); }
  bool key(json::string_t& key) {
    open_.back()->members.push_back(JsonMember{std::move(key), {}});
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(JsonValue::Kind::Array); }
  bool end_array() {
    open_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    error_ = error.what();
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    if (!error_.empty() && error_.front() == '[') {
      const auto end = error_.find("] ");
      if (end != std::string::npos) error_.erase(0, end + 2);
    }
    return false;
  }

  JsonValue& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  JsonValue& slot() {
    if (open_.empty()) return root_;
    JsonValue* parent = open_.back();
    if (parent->kind == JsonValue::Kind::Array) return parent->items.emplace_back();
    return parent->members.back().value;
  }

  bool open(JsonValue::Kind kind) {
    // Opening level open_.size() + 1 spends one unit of the budget; the
    // level that would leave none is refused.
    if (open_.size() + 1 >= kJsonDepthBudget) {
      error_ = "recursion limit exceeded: more than " + std::to_string(kJsonDepthBudget - 1) +
               " nested arrays and objects";
      return false;
    }
    JsonValue& v = slot();
    v.kind = kind;
    open_.push_back(&v);
    return true;
  }

  JsonValue root_;
  std::vector<JsonValue*> open_;
  std::string error_;
};

}  // namespace

std::optional<JsonValue> read_json(std::string_view text, std::string& error) {
  // nlohmann-json skips a leading UTF-8 byte order mark; only the four JSON
  // white-space characters may come before the value.
  if (text.starts_with("\xEF\xBB\xBF")) {
    error = "parse error at line 1, column 1: syntax error while parsing value - a byte order "
            "mark is not JSON white space";
    return std::nullopt;
  }
  TreeBuilder builder;
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                            nlohmann::json::input_format_t::json,
                                            /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) {
    error = builder.error().empty() ? "invalid JSON text" : builder.error();
    return std::nullopt;
  }
  return std::move(builder.root());
}

}  // namespace orvex_writers::writer_helper
