#include "hosting_texts.hpp"

#include "platform/text.hpp"

namespace model_beacon {

namespace {

std::string endpoint(std::string_view host, std::int64_t port) {
  std::string text = "http://";
  text += host;
  text += ':';
  text += std::to_string(port);
  return text;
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
  // The path goes through utf8_lossy before it is joined into the text.
  return "\nStarting up server and hosting " + platform::utf8_lossy(output_path) + " ...\n\n";
}

std::string endpoint_text(std::string_view host, std::int64_t port) {
  return "Scan the QR code above or manually add \"" + endpoint(host, port) +
         "\" to your endpoints in ORVEX[AR] to access your models now.\n\n";
}

std::string_view viewer_text() { return "Scan the QR code above to open the first model directly.\n\n"; }

std::string address_list_text(const std::vector<platform::InterfaceEntry>& external,
                              std::int64_t port) {
  // Zero or one address gives an empty string. Two or more give a heading, one "name : endpoint"
  // line per entry in input order, and a closing hint.
  if (external.size() < 2) return {};
  std::string text = "The server is listening on multiple IPs:\n";
  for (const auto& entry : external) {
    text += platform::utf8_lossy(entry.name);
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

}  // namespace model_beacon
