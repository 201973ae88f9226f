/*
 * Checks the exact text that the hosting functions build: the app and web viewer links, the listen
 * address, the console banner and status lines, and the list of interface addresses. Each
 * expectation compares a whole string, so any change of wording, spacing or newlines in those
 * functions shows up here.
 */
#include "hosting_texts.hpp"

#include <gtest/gtest.h>

namespace {

using platform::InterfaceEntry;
using platform::Ipv4Address;

TEST(HostingTexts, LinksCarryHostAndPortAsTyped) {
  EXPECT_EQ(model_beacon::app_link("192.0.2.10", 8000), "orvexar://add?ep=http://192.0.2.10:8000");
  EXPECT_EQ(model_beacon::app_link("192.0.2.10", -1), "orvexar://add?ep=http://192.0.2.10:-1");
  EXPECT_EQ(model_beacon::app_link("192.0.2.10", 70000), "orvexar://add?ep=http://192.0.2.10:70000");
  EXPECT_EQ(model_beacon::web_viewer_link("198.51.100.7", 0),
            std::string(model_beacon::web_viewer_address) + "?ep=http://198.51.100.7:0");
  EXPECT_TRUE(model_beacon::web_viewer_address.starts_with("https://"));
  EXPECT_EQ(model_beacon::listen_address_text(8000), "0.0.0.0:8000");
  // The listen address takes a 64-bit signed port and prints even its most negative value in full,
  // so the formatting neither overflows nor narrows it.
  EXPECT_EQ(model_beacon::listen_address_text(-9223372036854775807LL - 1),
            "0.0.0.0:-9223372036854775808");
}

TEST(HostingTexts, ConsoleLines) {
  // The banner wraps the output path in a leading newline, a trailing " ..." and a blank line, and
  // keeps spaces and relative prefixes as given.
  EXPECT_EQ(model_beacon::banner_text("out"), "\nStarting up server and hosting out ...\n\n");
  EXPECT_EQ(model_beacon::banner_text("./rel/out dir"),
            "\nStarting up server and hosting ./rel/out dir ...\n\n");
  // A path that is not UTF-8 is shown with replacement characters.
  EXPECT_EQ(model_beacon::banner_text("out\xFF"),
            "\nStarting up server and hosting out\xEF\xBF\xBD ...\n\n");
  EXPECT_EQ(model_beacon::endpoint_text("192.0.2.10", 8000),
            "Scan the QR code above or manually add \"http://192.0.2.10:8000\" to your endpoints in "
            "ORVEX[AR] to access your models now.\n\n");
  EXPECT_EQ(model_beacon::viewer_text(), "Scan the QR code above to open the first model directly.\n\n");
  EXPECT_EQ(model_beacon::issue_text("Address already in use (os error 98)"),
            "Issue starting server: Address already in use (os error 98)\n");
  EXPECT_EQ(model_beacon::no_network_text(),
            "Cannot host server: System is not connected to a network.\n");
}

// Zero or one interface gives an empty string. With more, each entry gets its own "name : url"
// line in the order given, even when two entries share an interface name.
TEST(HostingTexts, AddressListOnlyForTwoOrMoreAddresses) {
  const InterfaceEntry veth0{"veth0", Ipv4Address{{192, 0, 2, 10}}};
  const InterfaceEntry veth2{"veth2", Ipv4Address{{198, 51, 100, 7}}};
  const InterfaceEntry veth2b{"veth2", Ipv4Address{{198, 51, 100, 8}}};
  EXPECT_EQ(model_beacon::address_list_text({}, 8000), "");
  EXPECT_EQ(model_beacon::address_list_text({veth0}, 8000), "");
  EXPECT_EQ(model_beacon::address_list_text({veth0, veth2, veth2b}, 8000),
            "The server is listening on multiple IPs:\n"
            "veth0 : http://192.0.2.10:8000\n"
            "veth2 : http://198.51.100.7:8000\n"
            "veth2 : http://198.51.100.8:8000\n"
            "\nIf the QR codes above are not working, try to manually input one of the URLs listed "
            "above.\n");
}

}  // namespace
