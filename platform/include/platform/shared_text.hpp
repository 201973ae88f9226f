#pragma once
// SharedText: an immutable text whose copies share it.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// An immutable text that its copies share: copying one copies a pointer, so
// a name that a file states once and that many records carry is held once,
// however many records there are. Empty when made without a text.
class SharedText {
 public:
  SharedText() noexcept = default;
  SharedText(std::string text)
      : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
  SharedText(std::string_view text) : SharedText(std::string(text)) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}

  const std::string& str() const noexcept { return text_ ? *text_ : empty_text(); }
  std::string_view view() const noexcept { return str(); }
  operator std::string_view() const noexcept { return view(); }
  const char* data() const noexcept { return str().data(); }
  std::size_t size() const noexcept { return str().size(); }
  bool empty() const noexcept { return !text_; }

  // Whether the two are copies of one text (an empty text shares with any
  // other empty one).
  bool shares_with(const SharedText& other) const noexcept { return text_ == other.text_; }

  friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
    return a.view() == b.view();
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

 private:
  static const std::string& empty_text() noexcept {
    static const std::string empty;
    return empty;
  }

  std::shared_ptr<const std::string> text_;
};

}  // namespace platform
