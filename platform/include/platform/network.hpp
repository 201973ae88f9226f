#pragma once
// Network adapters, the default route, address resolution and a listening
// TCP socket: what the program needs of the operating system to serve files.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

struct Ipv4Address {
  std::array<std::uint8_t, 4> octets{};

  bool operator==(const Ipv4Address&) const = default;
};

struct Ipv6Address {
  std::array<std::uint8_t, 16> bytes{};
  std::uint32_t scope_id = 0;

  bool operator==(const Ipv6Address&) const = default;
};

using IpAddress = std::variant<Ipv4Address, Ipv6Address>;

// Dotted decimal for IPv4 ("192.0.2.10"); the usual compressed text for IPv6
// ("fe80::1"), with "%<scope>" when the address has a scope id.
std::string to_string(const Ipv4Address& address);
std::string to_string(const Ipv6Address& address);
std::string to_string(const IpAddress& address);

// One unicast address of one adapter, with the adapter's name as the system
// shows it.
struct InterfaceEntry {
  std::string name;
  IpAddress address;

  bool operator==(const InterfaceEntry&) const = default;
};

// Every unicast IPv4 and IPv6 address of every adapter, in adapter order (the
// system's interface index) and, within an adapter, in the order the system
// lists them. Throws an ErrorReport with the system's message.
std::vector<InterfaceEntry> list_interface_addresses();

// The entries whose address is IPv4 and not in 127.0.0.0/8, order kept.
std::vector<InterfaceEntry> keep_external_ipv4(std::vector<InterfaceEntry> entries);

// The first IPv4 address, in adapter order, of an adapter that carries a route
// to destination 0.0.0.0. Throws an ErrorReport when there is none or when the
// route table or the adapter list cannot be read.
Ipv4Address default_route_address();

// The pieces of default_route_address, open to tests: the names of the
// adapters with an active default route in a Linux route table text
// (/proc/net/route), and the first IPv4 entry of one of those adapters.
std::vector<std::string> default_route_interfaces(std::string_view route_table);
const Ipv4Address* first_ipv4_of(const std::vector<InterfaceEntry>& entries,
                                 const std::vector<std::string>& interface_names);

struct SocketAddress {
  IpAddress ip;
  std::uint16_t port = 0;

  bool operator==(const SocketAddress&) const = default;
};

// Resolves "host:port" (IPv6 hosts in brackets). A literal address is taken
// as it is; any other host goes to the system resolver. The port must be a
// decimal number from 0 to 65535, else the resolution fails with
// "invalid port value". Throws an ErrorReport with the resolver's message.
std::vector<SocketAddress> resolve_socket_addresses(std::string_view text);

// Closes a connected socket's descriptor that no owner holds any more.
void close_socket(int fd) noexcept;

// An owned listening TCP socket (non-blocking, close-on-exec).
class ListenSocket {
 public:
  ListenSocket() = default;
  explicit ListenSocket(int fd) noexcept : fd_(fd) {}
  ListenSocket(ListenSocket&& other) noexcept;
  ListenSocket& operator=(ListenSocket&& other) noexcept;
  ListenSocket(const ListenSocket&) = delete;
  ListenSocket& operator=(const ListenSocket&) = delete;
  ~ListenSocket();

  int fd() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  // The port the socket is bound to (the chosen one after binding port 0).
  std::uint16_t local_port() const;
  // Whether the socket is bound to an IPv6 address.
  bool is_ipv6() const;
  // Another descriptor of the same listener (close-on-exec), for one more
  // event loop to accept from. Throws an ErrorReport with the system's message.
  ListenSocket duplicate() const;
  // Gives the descriptor up to the caller, who closes it.
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Binds a listener to each address in turn (SO_REUSEADDR only: another
// process can never share the port) and returns the first that succeeds.
// Throws the last bind error with the system's message, or
// "could not resolve to any address" when the list is empty.
ListenSocket bind_tcp_listener(const std::vector<SocketAddress>& addresses);

// Writing to a connection that the peer closed must not end the process.
void ignore_broken_pipe_signal();

}  // namespace platform
