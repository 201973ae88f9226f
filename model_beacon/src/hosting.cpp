/*
 * Hosts the output folder and tells the user how to reach it. It prints a banner, takes the
 * address of the default route, and prints QR codes and texts for the app and web-viewer links. It
 * then lists external IPv4 addresses, binds a TCP listener and runs a HostingServer until wait
 * returns. Any reported problem ends it with false.
 */
#include "hosting.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "hosting_server.hpp"
#include "hosting_texts.hpp"
#include "platform/error_report.hpp"
#include "platform/machine.hpp"
#include "platform/network.hpp"
#include "platform/qr.hpp"

namespace model_beacon {

namespace {

void print(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

// Always returns false, so a caller can return its result directly.
bool report_issue(std::string_view message) {
  print(stdout, issue_text(message));
  std::fflush(stdout);
  return false;
}

}  // namespace

bool host_output_folder(const std::filesystem::path& output_path, std::int64_t port,
                        const HostingTimeouts& timeouts) {
  print(stdout, banner_text(output_path.native()));

  std::string host;
  try {
    host = platform::to_string(platform::default_route_address());
  } catch (const platform::ErrorReport&) {
    // stdout is flushed first, so what it already holds appears before the stderr message.
    std::fflush(stdout);
    print(stderr, no_network_text());
    std::fflush(stderr);
    return false;
  }

  // Made inside the try so a construction failure is reported like the others, then waited on
  // outside it.
  std::optional<HostingServer> server;
  try {
    platform::print_qr_code(app_link(host, port));
    print(stdout, endpoint_text(host, port));
    platform::print_qr_code(web_viewer_link(host, port));
    print(stdout, viewer_text());

    std::vector<platform::InterfaceEntry> entries;
    try {
      entries = platform::list_interface_addresses();
    } catch (const platform::ErrorReport&) {
      // An unreadable adapter list only means no address list.
    }
    print(stdout, address_list_text(platform::keep_external_ipv4(std::move(entries)), port));

    platform::ListenSocket listener =
        platform::bind_tcp_listener(platform::resolve_socket_addresses(listen_address_text(port)));
    std::fflush(stdout);
    server.emplace(output_path, std::move(listener), platform::usable_processors(), timeouts);
  } catch (const platform::ErrorReport& report) {
    return report_issue(report.message());
  }

  if (std::optional<std::string> failure = server->wait()) return report_issue(*failure);
  return true;
}

}  // namespace model_beacon
