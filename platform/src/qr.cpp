/*
 * Draws text as a QR code for a terminal. libqrencode builds the module grid, and each output line
 * shows two module rows using half-block characters, framed by a blank quiet zone. print_qr_code
 * adds colour only when standard output is a terminal.
 */
#include "platform/qr.hpp"

#include <qrencode.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/error_report.hpp"

namespace platform {

namespace {

// Modules of blank margin on each side of the code.
constexpr int kQuietZone = 4;

struct QrCodeDeleter {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

std::string encoder_message(int error_number) {
  switch (error_number) {
    case ERANGE:
      return "input data is too large for a QR code";
    case EINVAL:
      return "invalid input for a QR code";
    default:
      return os_error_message(error_number);
  }
}

}  // namespace

// Empty or oversized input throws ErrorReport. Version 0 lets the encoder pick the smallest size,
// at the lowest error-correction level.
std::string qr_code_text(std::string_view text, bool colour) {
  if (text.empty()) throw ErrorReport(encoder_message(EINVAL));
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw ErrorReport(encoder_message(ERANGE));
  errno = 0;
  std::unique_ptr<QRcode, QrCodeDeleter> code(
      QRcode_encodeData(static_cast<int>(text.size()),
                        reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_L));
  // errno is zeroed before encoding, so a failure that sets no errno reports EINVAL.
  if (code == nullptr) throw ErrorReport(encoder_message(errno != 0 ? errno : EINVAL));

  const int width = code->width;
  const int size = width + 2 * kQuietZone;
  auto dark = [&](int row, int column) {
    row -= kQuietZone;
    column -= kQuietZone;
    if (row < 0 || column < 0 || row >= width || column >= width) return false;
    // The low bit of each module byte marks a dark module.
    return (code->data[row * width + column] & 1) != 0;
  };

  std::string out;
  // With width 21 the frame is 29 modules, which gives 15 lines. The last line's bottom row lies
  // past the frame and is drawn light.
  for (int row = 0; row < size; row += 2) {
    if (colour) out += "\x1b[30;107m";  // black on bright white
    for (int column = 0; column < size; ++column) {
      const bool top = dark(row, column);
      const bool bottom = row + 1 < size && dark(row + 1, column);
      if (top && bottom) {
        out += "\u2588";  // full block
      } else if (top) {
        out += "\u2580";  // upper half block
      } else if (bottom) {
        out += "\u2584";  // lower half block
      } else {
        out += ' ';
      }
    }
    if (colour) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

void print_qr_code(std::string_view text) {
  const std::string drawing = qr_code_text(text, isatty(STDOUT_FILENO) == 1);
  std::fwrite(drawing.data(), 1, drawing.size(), stdout);
}

}  // namespace platform
