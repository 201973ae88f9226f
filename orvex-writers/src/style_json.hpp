#pragma once
// A small JSON value tree that keeps object members in text order,
// duplicate keys included. Read through nlohmann-json's SAX interface.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex_writers::writer_helper {

struct JsonMember;

struct JsonValue {
  enum class Kind : std::uint8_t { Null, Bool, Negative, Unsigned, Float, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t negative = 0;     // an integer written with a minus sign
  std::uint64_t non_negative = 0;  // an integer written without one
  double floating = 0;           // a number with fraction or exponent, or too large
  std::string text;
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// Arrays and objects nest at most this many levels minus one: opening the
// level that would spend the last unit fails the read.
inline constexpr std::size_t kJsonDepthBudget = 128;

// Reads one JSON value from the whole text; only space, tab, line feed and
// carriage return may surround it. On failure returns nothing and sets `error`.
std::optional<JsonValue> read_json(std::string_view text, std::string& error);

}  // namespace orvex_writers::writer_helper
