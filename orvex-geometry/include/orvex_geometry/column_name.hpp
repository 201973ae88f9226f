#pragma once
// The name of a property column, held once however many columns carry it.
//
// A name is a stem, a shared immutable text, and a component number: 0 for
// the stem alone, k >= 1 for the text "<stem>_<k>". Copies of a name share
// the stem, and the columns of one property's components share the
// property's name as their stem (components_of), so a file that states a long
// name once costs that text once, not once per column and again per part.
//
// Every text has exactly one such form: a text that ends in "_" and a number
// from 1 to kMaxComponent written without a leading zero is always held as
// the stem before it and that number. Two names are therefore equal exactly
// when their texts are, and they order as their texts do (byte order),
// whichever way they were made.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvex_geometry {

class ColumnName {
 public:
  static constexpr unsigned kMaxComponent = 65535;

  ColumnName() noexcept = default;
  ColumnName(std::string_view text);  // NOLINT: implicit on purpose, a name is its text
  ColumnName(const std::string& text) : ColumnName(std::string_view(text)) {}  // NOLINT
  ColumnName(const char* text) : ColumnName(std::string_view(text)) {}         // NOLINT

  // The names of the first `count` components of a property named
  // `property`: the property's name for component 0, "<name>_<k>" for
  // component k, all sharing one text.
  static std::vector<ColumnName> components_of(const ColumnName& property, unsigned count);

  // The shared text and the component number (0: the stem alone).
  std::string_view stem() const noexcept {
    return stem_ ? std::string_view(*stem_) : std::string_view();
  }
  unsigned component() const noexcept { return component_; }
  // Names made from one another share their stem: the same identity means
  // the same stem text (different identities may still hold equal texts).
  const void* stem_identity() const noexcept { return stem_.get(); }

  // The whole text and its length in bytes.
  std::string str() const;
  std::size_t size() const noexcept;
  bool empty() const noexcept { return stem_ == nullptr && component_ == 0; }

  friend bool operator==(const ColumnName& a, const ColumnName& b) noexcept;
  friend std::strong_ordering operator<=>(const ColumnName& a, const ColumnName& b) noexcept;
  friend bool operator==(const ColumnName& a, std::string_view b) noexcept;
  friend bool operator==(const ColumnName& a, const char* b) noexcept {
    return a == std::string_view(b);
  }
  friend bool operator==(const ColumnName& a, const std::string& b) noexcept {
    return a == std::string_view(b);
  }

 private:
  ColumnName(std::shared_ptr<const std::string> stem, unsigned component) noexcept
      : stem_(std::move(stem)), component_(static_cast<std::uint16_t>(component)) {}

  std::shared_ptr<const std::string> stem_;  // null: the empty text
  std::uint16_t component_ = 0;
};

// Appends the whole text of `name` to `out`.
void append_text(std::string& out, const ColumnName& name);

// The text, for test output.
void PrintTo(const ColumnName& name, std::ostream* out);

}  // namespace orvex_geometry
