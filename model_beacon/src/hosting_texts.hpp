#pragma once
// The links and console texts of the hosting stage.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/network.hpp"

namespace model_beacon {

// Base address of the browser viewer that opens the first model of the
// endpoint named in its "ep" query parameter. The query is appended directly,
// without a slash in between. This is the one place to point the web-viewer QR
// code at a real viewer.
inline constexpr std::string_view web_viewer_address = "https://viewer.example.org/";

// "orvexar://add?ep=http://<host>:<port>"
std::string app_link(std::string_view host, std::int64_t port);
// web_viewer_address + "?ep=http://<host>:<port>"
std::string web_viewer_link(std::string_view host, std::int64_t port);
// "0.0.0.0:<port>"
std::string listen_address_text(std::int64_t port);

// "\nStarting up server and hosting <path> ...\n\n"
std::string banner_text(std::string_view output_path);
// The line under the app's QR code.
std::string endpoint_text(std::string_view host, std::int64_t port);
// The line under the web viewer's QR code.
std::string_view viewer_text();
// The address list for two or more external addresses, else empty.
std::string address_list_text(const std::vector<platform::InterfaceEntry>& external,
                              std::int64_t port);
// "Issue starting server: <message>\n"
std::string issue_text(std::string_view message);
// The line on standard error when there is no network.
std::string_view no_network_text();

}  // namespace model_beacon
