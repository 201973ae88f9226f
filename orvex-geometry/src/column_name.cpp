#include "orvex_geometry/column_name.hpp"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace orvex_geometry {

namespace {

// "_<k>" for k >= 1, written into `buffer`; empty for 0.
std::string_view suffix_text(unsigned k, char (&buffer)[8]) noexcept {
  if (k == 0) return {};
  char digits[8];
  std::size_t n = 0;
  for (; k > 0; k /= 10) digits[n++] = static_cast<char>('0' + k % 10);
  buffer[0] = '_';
  for (std::size_t i = 0; i < n; ++i) buffer[1 + i] = digits[n - 1 - i];
  return {buffer, n + 1};
}

// Where the stem of `text` ends and the component number after it: a final
// "_" and 1 to kMaxComponent without a leading zero, else the whole text
// and 0.
struct Split {
  std::size_t stem_size = 0;
  unsigned component = 0;
};
Split split_text(std::string_view text) noexcept {
  constexpr std::size_t kMostDigits = 5;  // kMaxComponent has five
  std::size_t digits = 0;
  const auto digit_at_end = [&text](std::size_t n) {
    const char c = text[text.size() - 1 - n];
    return c >= '0' && c <= '9';
  };
  while (digits < text.size() && digits <= kMostDigits && digit_at_end(digits)) ++digits;
  const Split whole{text.size(), 0};
  if (digits == 0 || digits > kMostDigits || digits == text.size()) return whole;
  const std::size_t underscore = text.size() - digits - 1;
  if (text[underscore] != '_' || text[underscore + 1] == '0') return whole;
  unsigned value = 0;
  for (std::size_t i = underscore + 1; i < text.size(); ++i) {
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (value > ColumnName::kMaxComponent) return whole;
  return {underscore, value};
}

// Byte order of the texts a1 + a2 and b1 + b2, where a2 and b2 are short.
std::strong_ordering compare_pieces(std::string_view a1, std::string_view a2,
                                    std::string_view b1, std::string_view b2) noexcept {
  const std::size_t common = std::min(a1.size(), b1.size());
  if (common > 0) {
    if (const int c = std::memcmp(a1.data(), b1.data(), common); c != 0) return c <=> 0;
  }
  // One stem is used up: the rest of each side from here, byte by byte while
  // the shorter rest lasts (a suffix, at most six bytes).
  const std::size_t a_size = a1.size() + a2.size();
  const std::size_t b_size = b1.size() + b2.size();
  const auto at = [](std::string_view first, std::string_view second, std::size_t i) {
    return static_cast<unsigned char>(i < first.size() ? first[i] : second[i - first.size()]);
  };
  for (std::size_t i = common; i < a_size && i < b_size; ++i) {
    const unsigned char x = at(a1, a2, i);
    const unsigned char y = at(b1, b2, i);
    if (x != y) return x <=> y;
  }
  return a_size <=> b_size;
}

}  // namespace

ColumnName::ColumnName(std::string_view text) {
  const Split split = split_text(text);
  component_ = static_cast<std::uint16_t>(split.component);
  if (split.stem_size > 0) {
    stem_ = std::make_shared<const std::string>(text.substr(0, split.stem_size));
  }
}

std::vector<ColumnName> ColumnName::components_of(const ColumnName& property, unsigned count) {
  std::vector<ColumnName> names;
  names.reserve(count);
  if (count == 0) return names;
  names.push_back(property);
  // A property whose own name ends in a component number: its whole text
  // becomes the stem of the others, made once.
  std::shared_ptr<const std::string> stem =
      property.component_ == 0 ? property.stem_
                               : std::make_shared<const std::string>(property.str());
  const std::string text = count > kMaxComponent + 1 ? property.str() : std::string();
  for (unsigned k = 1; k < count; ++k) {
    if (k <= kMaxComponent) {
      names.push_back(ColumnName(stem, k));
    } else {
      names.emplace_back(text + "_" + std::to_string(k));
    }
  }
  return names;
}

std::size_t ColumnName::size() const noexcept {
  char buffer[8];
  return stem().size() + suffix_text(component_, buffer).size();
}

std::string ColumnName::str() const {
  std::string text;
  append_text(text, *this);
  return text;
}

void append_text(std::string& out, const ColumnName& name) {
  char buffer[8];
  out += name.stem();
  out += suffix_text(name.component(), buffer);
}

bool operator==(const ColumnName& a, const ColumnName& b) noexcept {
  // One text has one form: the same component and the same stem text.
  return a.component_ == b.component_ && (a.stem_ == b.stem_ || a.stem() == b.stem());
}

std::strong_ordering operator<=>(const ColumnName& a, const ColumnName& b) noexcept {
  char a_buffer[8];
  char b_buffer[8];
  const std::string_view a_suffix = suffix_text(a.component_, a_buffer);
  const std::string_view b_suffix = suffix_text(b.component_, b_buffer);
  if (a.stem_ == b.stem_) return compare_pieces({}, a_suffix, {}, b_suffix);
  return compare_pieces(a.stem(), a_suffix, b.stem(), b_suffix);
}

bool operator==(const ColumnName& a, std::string_view b) noexcept {
  char buffer[8];
  const std::string_view stem = a.stem();
  const std::string_view suffix = suffix_text(a.component_, buffer);
  return b.size() == stem.size() + suffix.size() && b.substr(0, stem.size()) == stem &&
         b.substr(stem.size()) == suffix;
}

void PrintTo(const ColumnName& name, std::ostream* out) { *out << name.str(); }

}  // namespace orvex_geometry
