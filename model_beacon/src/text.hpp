#pragma once
// UTF-8 checks and lossy conversion for names that come from the command
// line or the file system, which need not be valid text.

#include <string>
#include <string_view>

namespace model_beacon {

bool is_valid_utf8(std::string_view bytes);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_or_replacement(std::string_view bytes);

// The code points of the text; invalid sequences become U+FFFD.
std::u32string decode_utf8_lossy(std::string_view bytes);

}  // namespace model_beacon
