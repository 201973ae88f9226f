// Turns the QR codes that the hosting stage draws on the console back into
// images: reads the console text on standard input and writes every block of
// QR lines as <prefix><n>.pgm (4 pixels per module), printing each file name.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Dark/light of the two module rows of one line, or false when the line is
// not a QR drawing line (escape sequences for colours are skipped).
bool modules_of_line(const std::string& line, std::vector<bool>& top, std::vector<bool>& bottom) {
  top.clear();
  bottom.clear();
  bool any_block = false;
  for (std::size_t at = 0; at < line.size();) {
    if (line[at] == '\x1b') {
      const std::size_t end = line.find('m', at);
      if (end == std::string::npos) return false;
      at = end + 1;
    } else if (line.compare(at, 3, "\u2588") == 0) {
      top.push_back(true), bottom.push_back(true), at += 3, any_block = true;
    } else if (line.compare(at, 3, "\u2580") == 0) {
      top.push_back(true), bottom.push_back(false), at += 3, any_block = true;
    } else if (line.compare(at, 3, "\u2584") == 0) {
      top.push_back(false), bottom.push_back(true), at += 3, any_block = true;
    } else if (line[at] == ' ') {
      top.push_back(false), bottom.push_back(false), at += 1;
    } else {
      return false;
    }
  }
  return !top.empty() && (any_block || top.size() > 20);
}

void write_pgm(const std::string& name, const std::vector<std::vector<bool>>& rows) {
  const int scale = 4;
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.size());
  std::ofstream out(name, std::ios::binary);
  out << "P5\n" << width * scale << ' ' << rows.size() * scale << "\n255\n";
  for (const auto& row : rows) {
    for (int repeat = 0; repeat < scale; ++repeat) {
      for (std::size_t x = 0; x < width * scale; ++x) {
        const std::size_t column = x / scale;
        out.put(column < row.size() && row[column] ? char(0) : char(255));
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: qr_render <output prefix> < console.txt\n", stderr);
    return 2;
  }
  std::vector<std::vector<bool>> rows;
  int count = 0;
  auto flush = [&] {
    if (rows.size() >= 21) {
      const std::string name = std::string(argv[1]) + std::to_string(count++) + ".pgm";
      write_pgm(name, rows);
      std::cout << name << '\n';
    }
    rows.clear();
  };
  std::string line;
  std::vector<bool> top, bottom;
  while (std::getline(std::cin, line)) {
    if (modules_of_line(line, top, bottom)) {
      rows.push_back(top);
      rows.push_back(bottom);
    } else {
      flush();
    }
  }
  flush();
  return 0;
}
