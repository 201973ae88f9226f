/*
 * Checks the terminal drawing that qr_code_text makes of a QR code. modules_of turns the
 * half-block glyphs back into a grid of dark and light modules. decode_with_zbarimg renders that
 * grid as an image and reads it back with the external zbarimg tool, so the first test can compare
 * the result with the input text. Other tests check the quiet zone and finder pattern on the grid,
 * the colour escape on every line, and the errors for empty or oversized input; only the decoding
 * test needs zbarimg and is skipped without it.
 */
#include "platform/qr.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/error_report.hpp"

namespace {

// Dark/light modules of a drawing: each glyph is one module wide and two tall.
std::vector<std::vector<bool>> modules_of(const std::string& drawing) {
  std::vector<std::vector<bool>> rows;
  std::size_t at = 0;
  while (at < drawing.size()) {
    std::vector<bool> top, bottom;
    while (at < drawing.size() && drawing[at] != '\n') {
      // The three block glyphs each take three bytes in UTF-8, so a match moves on by 3 and a
      // space by 1. Any other byte, such as one from the colour escape, ends parsing with a
      // failure.
      if (drawing.compare(at, 3, "\u2588") == 0) {
        top.push_back(true), bottom.push_back(true), at += 3;
      } else if (drawing.compare(at, 3, "\u2580") == 0) {
        top.push_back(true), bottom.push_back(false), at += 3;
      } else if (drawing.compare(at, 3, "\u2584") == 0) {
        top.push_back(false), bottom.push_back(true), at += 3;
      } else if (drawing[at] == ' ') {
        top.push_back(false), bottom.push_back(false), at += 1;
      } else {
        ADD_FAILURE() << "unexpected byte " << int(drawing[at]) << " at " << at;
        return rows;
      }
    }
    // Skips the newline. Every text line yields a top and a bottom module row, so the grid always
    // has an even number of rows.
    ++at;
    rows.push_back(top);
    rows.push_back(bottom);
  }
  return rows;
}

// Renders the drawing as a greyscale image and decodes it with zbarimg.
std::string decode_with_zbarimg(const std::string& drawing) {
  const auto modules = modules_of(drawing);
  // Four pixels per module keep the module edges clear for the decoder.
  const int scale = 4;
  const int height = static_cast<int>(modules.size()) * scale;
  const int width = modules.empty() ? 0 : static_cast<int>(modules[0].size()) * scale;
  // The process id in the name keeps test processes running side by side from writing the same
  // file.
  const auto image = std::filesystem::temp_directory_path() /
                     ("qr_test_" + std::to_string(getpid()) + ".pgm");
  {
    std::ofstream out(image, std::ios::binary);
    // Binary greyscale PGM header, then one byte per pixel: dark modules become 0 (black), light
    // ones 255 (white).
    out << "P5\n" << width << ' ' << height << "\n255\n";
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        out.put(modules[y / scale][x / scale] ? char(0) : char(255));
      }
    }
  }
  // --raw prints only the decoded text. Stderr is dropped, so a failed decode gives an empty
  // string and the comparison then fails.
  std::string command = "zbarimg --raw -q " + image.string() + " 2>/dev/null";
  std::string decoded;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) decoded.append(buffer, n);
    pclose(pipe);
  }
  std::filesystem::remove(image);
  // zbarimg ends its output with a newline that is not part of the payload.
  if (!decoded.empty() && decoded.back() == '\n') decoded.pop_back();
  return decoded;
}

bool have_zbarimg() { return std::system("command -v zbarimg >/dev/null 2>&1") == 0; }

TEST(QrCode, DecodesToTheExactText) {
  if (!have_zbarimg()) GTEST_SKIP() << "zbarimg is not installed";
  // Covers the largest port, a port that is not a valid number, and a payload of over 300 bytes
  // that needs a larger symbol.
  const std::string payloads[] = {
      "orvexar://add?ep=http://192.0.2.10:8000",
      "https://viewer.example.org/?ep=http://198.51.100.7:65535",
      "orvexar://add?ep=http://192.0.2.10:-1",
      std::string(300, 'x') + "/long/path?with=query&and=more",
  };
  for (const auto& payload : payloads) {
    EXPECT_EQ(decode_with_zbarimg(platform::qr_code_text(payload, false)), payload);
  }
}

TEST(QrCode, DrawingHasAQuietZoneAndEvenLines) {
  const std::string drawing = platform::qr_code_text("orvexar://add?ep=http://192.0.2.10:8000", false);
  const auto modules = modules_of(drawing);
  ASSERT_GT(modules.size(), 8u);
  const std::size_t width = modules[0].size();
  // Symbol sizes are 21 + 4k modules; four light modules on every side.
  EXPECT_EQ((width - 8 - 21) % 4, 0u);
  for (std::size_t row = 0; row < modules.size(); ++row) {
    ASSERT_EQ(modules[row].size(), width) << "row " << row;
    for (std::size_t column = 0; column < width; ++column) {
      // Symbol plus quiet zone is 29 + 4k modules, always odd, so two rows per line leave one
      // extra half-glyph row at the bottom; it falls within the last four rows found from the
      // width.
      const bool quiet = row < 4 || row >= width - 4 || column < 4 || column >= width - 4;
      if (quiet) {
        EXPECT_FALSE(modules[row][column]) << row << "," << column;
      }
    }
  }
  // The top-left finder pattern starts right inside the quiet zone.
  EXPECT_TRUE(modules[4][4]);
  // The finder pattern is seven modules wide, so columns 4 to 10 of its top row are dark, and
  // (5,5) lies in its light inner ring.
  EXPECT_TRUE(modules[4][10]);
  EXPECT_FALSE(modules[5][5]);
}

TEST(QrCode, ColourWrapsEveryLine) {
  const std::string drawing = platform::qr_code_text("orvexar://add?ep=http://192.0.2.10:8000", true);
  std::size_t start = 0;
  int lines = 0;
  while (start < drawing.size()) {
    const std::size_t end = drawing.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = drawing.substr(start, end - start);
    // rfind from position 0 tests that the line starts with the escape that sets its colours;
    // every line, the last included, must end in a newline.
    EXPECT_EQ(line.rfind("\x1b[30;107m", 0), 0u);
    EXPECT_TRUE(line.ends_with("\x1b[0m"));
    start = end + 1;
    ++lines;
  }
  EXPECT_GT(lines, 10);
}

TEST(QrCode, TextThatCannotBeEncodedIsReported) {
  // Empty text is refused. 8000 bytes is more than the largest QR symbol holds, and the report
  // must carry exactly this message.
  EXPECT_THROW(platform::qr_code_text("", false), platform::ErrorReport);
  try {
    platform::qr_code_text(std::string(8000, 'a'), false);
    ADD_FAILURE() << "8000 bytes fit into a QR code";
  } catch (const platform::ErrorReport& report) {
    EXPECT_EQ(report.message(), "input data is too large for a QR code");
  }
}

}  // namespace
