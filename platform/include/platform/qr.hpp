#pragma once
// QR codes drawn with text characters, for a phone camera to scan off the
// console.

#include <string>
#include <string_view>

namespace platform {

// Encodes `text` as a QR code (size chosen by the encoder, error correction
// level L) and draws it with half-block characters, two module rows per line,
// dark modules as the drawn halves, inside a light quiet zone of four modules.
// With `colour` the lines are wrapped in terminal colours (black on white) so
// that the code reads the same on dark and light terminals. Throws an
// ErrorReport with the encoder's message when the text cannot be encoded.
std::string qr_code_text(std::string_view text, bool colour);

// Draws the QR code of `text` on standard output, in colour when standard
// output is a terminal.
void print_qr_code(std::string_view text);

}  // namespace platform
