#pragma once
// SharedText: an immutable text whose copies share it.

#include <compare>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// An immutable text that its copies share: copying one copies a pointer, so
// a name that a file states once and that many records carry is held once,
// however many records there are. Empty when made without a text. The text
// never changes once made; an assignment gives the holder another text.
//
// It reads as a std::string: it converts to `const std::string&` and to
// std::string_view, and it compares and concatenates with strings, string
// views and C strings. A function overloaded on both `std::string_view` and
// `const std::string&` cannot take one as it stands: pass str() or view().
class SharedText {
 public:
  SharedText() noexcept = default;
  // Implicit on purpose: a record takes its name from a string as before.
  SharedText(std::string text)  // NOLINT(google-explicit-constructor)
      : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
  SharedText(std::string_view text)  // NOLINT(google-explicit-constructor)
      : SharedText(std::string(text)) {}
  SharedText(const char* text)  // NOLINT(google-explicit-constructor)
      : SharedText(std::string(text)) {}

  const std::string& str() const noexcept { return text_ ? *text_ : empty_text(); }
  std::string_view view() const noexcept { return str(); }
  operator const std::string&() const noexcept { return str(); }  // NOLINT
  operator std::string_view() const noexcept { return view(); }   // NOLINT
  const char* data() const noexcept { return str().data(); }
  const char* c_str() const noexcept { return str().c_str(); }
  std::size_t size() const noexcept { return str().size(); }
  bool empty() const noexcept { return !text_; }
  std::string::const_iterator begin() const noexcept { return str().begin(); }
  std::string::const_iterator end() const noexcept { return str().end(); }

  // Whether the two are copies of one text (an empty text shares with any
  // other empty one).
  bool shares_with(const SharedText& other) const noexcept { return text_ == other.text_; }

  // Comparisons by content, in byte order. Each kind of operand has its own
  // overload so that none of them has to choose between two conversions.
  friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
    return a.text_ == b.text_ || a.view() == b.view();
  }
  friend bool operator==(const SharedText& a, std::string_view b) noexcept {
    return a.view() == b;
  }
  friend bool operator==(const SharedText& a, const std::string& b) noexcept {
    return a.view() == b;
  }
  friend bool operator==(const SharedText& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const SharedText& a, const SharedText& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const SharedText& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend std::strong_ordering operator<=>(const SharedText& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const SharedText& a, const char* b) noexcept {
    return a.view() <=> std::string_view(b);
  }

  // Concatenations make a new std::string.
  friend std::string operator+(const std::string& a, const SharedText& b) { return a + b.str(); }
  friend std::string operator+(std::string&& a, const SharedText& b) {
    return std::move(a) + b.str();
  }
  friend std::string operator+(const SharedText& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const char* a, const SharedText& b) { return a + b.str(); }
  friend std::string operator+(const SharedText& a, const char* b) { return a.str() + b; }
  friend std::string operator+(char a, const SharedText& b) { return a + b.str(); }
  friend std::string operator+(const SharedText& a, char b) { return a.str() + b; }
  friend std::string operator+(const SharedText& a, const SharedText& b) {
    return a.str() + b.str();
  }

 private:
  static const std::string& empty_text() noexcept {
    static const std::string empty;
    return empty;
  }

  // Null for the empty text.
  std::shared_ptr<const std::string> text_;
};

}  // namespace platform
