#include "hosting_texts.hpp"

namespace model_beacon {

namespace {

std::string endpoint(std::string_view host, std::int64_t port) {
  std::string text = "http://";
  text += host;
  text += ':';
  text += std::to_string(port);
  return text;
}

// Length of the valid UTF-8 sequence at the start of `bytes`, or 0.
std::size_t utf8_sequence_length(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string app_link(std::string_view host, std::int64_t port) {
  return "orvexar://add?ep=" + endpoint(host, port);
}

std::string web_viewer_link(std::string_view host, std::int64_t port) {
  return std::string(web_viewer_address) + "?ep=" + endpoint(host, port);
}

std::string listen_address_text(std::int64_t port) { return "0.0.0.0:" + std::to_string(port); }

std::string banner_text(std::string_view output_path) {
  return "\nStarting up server and hosting " + lossy_utf8(output_path) + " ...\n\n";
}

std::string endpoint_text(std::string_view host, std::int64_t port) {
  return "Scan the QR code above or manually add \"" + endpoint(host, port) +
         "\" to your endpoints in ORVEX[AR] to access your models now.\n\n";
}

std::string_view viewer_text() { return "Scan the QR code above to open the first model directly.\n\n"; }

std::string address_list_text(const std::vector<platform::InterfaceEntry>& external,
                              std::int64_t port) {
  if (external.size() < 2) return {};
  std::string text = "The server is listening on multiple IPs:\n";
  for (const auto& entry : external) {
    text += lossy_utf8(entry.name);
    text += " : ";
    text += endpoint(platform::to_string(entry.address), port);
    text += '\n';
  }
  text += "\nIf the QR codes above are not working, try to manually input one of the URLs listed above.\n";
  return text;
}

std::string issue_text(std::string_view message) {
  return "Issue starting server: " + std::string(message) + "\n";
}

std::string_view no_network_text() {
  return "Cannot host server: System is not connected to a network.\n";
}

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = utf8_sequence_length(bytes);
    if (length == 0) {
      text += "\uFFFD";
      bytes.remove_prefix(1);
    } else {
      text.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return text;
}

}  // namespace model_beacon
