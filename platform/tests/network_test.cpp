#include "platform/network.hpp"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include "platform/error_report.hpp"

namespace {

using platform::InterfaceEntry;
using platform::Ipv4Address;
using platform::Ipv6Address;

// Octets go in the order written, so v4(192, 0, 2, 10) is 192.0.2.10.
Ipv4Address v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return Ipv4Address{{a, b, c, d}};
}

// Sets only the last byte, which the text test expects to print as "::1".
Ipv6Address v6_loopback() {
  Ipv6Address address;
  address.bytes[15] = 1;
  return address;
}

// The header line of the kernel's route table. It is prepended to every case body, so the first
// line is never taken as a route.
constexpr const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(DefaultRouteInterfaces, ReadsActiveDefaultRoutesFromTheRouteTable) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> expected;
  };
  // Fields are hexadecimal as the kernel writes them. A default route has destination and mask
  // 00000000. Flags 0003 (up, gateway) count, while 0002 lacks the up bit and is dropped. In the
  // two-adapter case wlan0 comes first despite its higher metric, so only table order matters.
  const Case cases[] = {
      {"empty table", "", {}},
      {"default route",
       "veth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
       "veth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
       {"veth0"}},
      {"only a network route", "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", {}},
      {"default route that is not up", "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", {}},
      {"two adapters in table order, repeated routes once",
       "wlan0\t00000000\t01020FC0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
       "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
       "wlan0\t00000000\t01030FC0\t0003\t0\t0\t700\t00000000\t0\t0\t0\n",
       {"wlan0", "eth0"}},
      {"malformed lines are skipped",
       "garbage\n\neth9\tzz\t0\t0003\t0\t0\t0\t00000000\n"
       "eth1\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
       {"eth1"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::default_route_interfaces(std::string(kRouteHeader) + c.body), c.expected)
        << c.name;
  }
}

TEST(DefaultRouteInterfaces, PicksTheFirstIpv4OfARoutedAdapterInAdapterOrder) {
  const std::vector<InterfaceEntry> entries = {
      {"lo", v4(127, 0, 0, 1)},         {"lo", v6_loopback()},
      {"eth1", v4(198, 51, 100, 7)},    {"eth0", v6_loopback()},
      {"eth0:1", v4(192, 0, 2, 11)},    {"eth0", v4(192, 0, 2, 10)},
  };
  const Ipv4Address* eth0 = platform::first_ipv4_of(entries, {"eth0"});
  ASSERT_NE(eth0, nullptr);
  // eth0's IPv6 entry is skipped, and eth0:1 comes before eth0's own entry in the list, so its
  // address is returned.
  EXPECT_EQ(*eth0, v4(192, 0, 2, 11)) << "an alias label counts as its adapter";

  const Ipv4Address* either = platform::first_ipv4_of(entries, {"eth0", "eth1"});
  ASSERT_NE(either, nullptr);
  // eth1's entry is earlier in the list than any eth0 address, so it wins although eth0 is named
  // first.
  EXPECT_EQ(*either, v4(198, 51, 100, 7)) << "adapter order decides, not route order";

  EXPECT_EQ(platform::first_ipv4_of(entries, {"wlan0"}), nullptr);
  // An adapter that has only IPv6 addresses yields nullptr.
  EXPECT_EQ(platform::first_ipv4_of({{"eth0", v6_loopback()}}, {"eth0"}), nullptr);
}

TEST(KeepExternalIpv4, DropsLoopbackAndIpv6KeepingOrder) {
  std::vector<InterfaceEntry> entries = {
      {"lo", v4(127, 0, 0, 1)},      {"veth0", v4(192, 0, 2, 10)},  {"veth0", v6_loopback()},
      {"lo", v4(127, 1, 2, 3)},      {"veth2", v4(198, 51, 100, 7)}, {"veth2", v4(198, 51, 100, 8)},
      {"odd", v4(128, 0, 0, 1)},
  };
  const std::vector<InterfaceEntry> expected = {
      {"veth0", v4(192, 0, 2, 10)},
      {"veth2", v4(198, 51, 100, 7)},
      {"veth2", v4(198, 51, 100, 8)},
      {"odd", v4(128, 0, 0, 1)},
  };
  EXPECT_EQ(platform::keep_external_ipv4(entries), expected);
  EXPECT_TRUE(platform::keep_external_ipv4({}).empty());
}

TEST(AddressText, Ipv4AndIpv6) {
  EXPECT_EQ(platform::to_string(v4(192, 0, 2, 10)), "192.0.2.10");
  EXPECT_EQ(platform::to_string(v4(0, 0, 0, 0)), "0.0.0.0");
  EXPECT_EQ(platform::to_string(v4(255, 255, 255, 255)), "255.255.255.255");
  // Zero groups are compressed as in standard IPv6 text; below, the scope id follows a "%".
  EXPECT_EQ(platform::to_string(v6_loopback()), "::1");
  Ipv6Address link_local;
  link_local.bytes[0] = 0xfe;
  link_local.bytes[1] = 0x80;
  link_local.bytes[15] = 0x01;
  link_local.scope_id = 3;
  EXPECT_EQ(platform::to_string(platform::IpAddress(link_local)), "fe80::1%3");
}

TEST(ListInterfaceAddresses, IncludesTheLoopbackAdapter) {
  // Reads this machine's adapters, so it passes only where the loopback adapter carries 127.0.0.1.
  const auto entries = platform::list_interface_addresses();
  bool found = false;
  for (const auto& entry : entries) {
    if (entry.address == platform::IpAddress(v4(127, 0, 0, 1))) found = true;
  }
  EXPECT_TRUE(found);
}

TEST(ResolveSocketAddresses, LiteralAddressesAndPortRange) {
  using platform::SocketAddress;
  // Ports 0 and 65535 both parse; an IPv6 literal has brackets around the address.
  EXPECT_EQ(platform::resolve_socket_addresses("0.0.0.0:8000"),
            std::vector<SocketAddress>({{v4(0, 0, 0, 0), 8000}}));
  EXPECT_EQ(platform::resolve_socket_addresses("0.0.0.0:0"),
            std::vector<SocketAddress>({{v4(0, 0, 0, 0), 0}}));
  EXPECT_EQ(platform::resolve_socket_addresses("127.0.0.1:65535"),
            std::vector<SocketAddress>({{v4(127, 0, 0, 1), 65535}}));
  EXPECT_EQ(platform::resolve_socket_addresses("[::1]:80"),
            std::vector<SocketAddress>({{v6_loopback(), 80}}));

  // Ports that are out of range, signed, empty, followed by text or overflowing all throw the same
  // message.
  for (const char* text : {"0.0.0.0:65536", "0.0.0.0:70000", "0.0.0.0:-1", "0.0.0.0:",
                           "0.0.0.0:+80", "0.0.0.0:80x", "0.0.0.0:99999999999999999999"}) {
    try {
      platform::resolve_socket_addresses(text);
      ADD_FAILURE() << text << " resolved";
    } catch (const platform::ErrorReport& report) {
      EXPECT_EQ(report.message(), "invalid port value") << text;
    }
  }
}

TEST(BindTcpListener, TakesAFreePortAndRefusesToShareIt) {
  const platform::SocketAddress any_port{v4(127, 0, 0, 1), 0};
  // Port 0 lets the kernel choose; local_port reads back the port actually bound.
  platform::ListenSocket first = platform::bind_tcp_listener({any_port});
  ASSERT_TRUE(first.valid());
  const std::uint16_t port = first.local_port();
  EXPECT_NE(port, 0);

  int value = 0;
  socklen_t length = sizeof value;
  ASSERT_EQ(getsockopt(first.fd(), SOL_SOCKET, SO_REUSEADDR, &value, &length), 0);
  EXPECT_NE(value, 0);
  // Preset to 1, so that reading 0 shows getsockopt wrote the value and SO_REUSEPORT is off.
  value = 1;
  ASSERT_EQ(getsockopt(first.fd(), SOL_SOCKET, SO_REUSEPORT, &value, &length), 0);
  EXPECT_EQ(value, 0);

  try {
    platform::bind_tcp_listener({{v4(127, 0, 0, 1), port}});
    ADD_FAILURE() << "a second listener shared port " << port;
  } catch (const platform::ErrorReport& report) {
    // The message is os_error_message's form of errno 98, the Linux number for an address in use.
    EXPECT_EQ(report.message(), "Address already in use (os error 98)");
  }

  try {
    // An empty address list throws rather than returning an invalid socket.
    platform::bind_tcp_listener({});
    ADD_FAILURE() << "an empty address list bound";
  } catch (const platform::ErrorReport& report) {
    EXPECT_EQ(report.message(), "could not resolve to any address");
  }
}

TEST(BindTcpListener, KeepsTheFirstAddressThatBinds) {
  // taken must stay open through the next bind so that its port stays busy.
  platform::ListenSocket taken = platform::bind_tcp_listener({{v4(127, 0, 0, 1), 0}});
  const std::uint16_t busy = taken.local_port();
  // The busy first address fails to bind, so the second, with port 0, is bound instead.
  platform::ListenSocket second =
      platform::bind_tcp_listener({{v4(127, 0, 0, 1), busy}, {v4(127, 0, 0, 1), 0}});
  EXPECT_NE(second.local_port(), busy);
}

}  // namespace
