/*
 * Converts the platform's address types to and from socket structures, lists adapter addresses,
 * resolves host:port text and opens nonblocking TCP listeners. Addresses are kept as byte arrays
 * in network order and become sockaddr forms only at system calls. default_route_address chains
 * the parts: it reads /proc/net/route, picks the adapters of up default routes, then takes the
 * first IPv4 address among them from list_interface_addresses. Failures are thrown through
 * raise_os_error or ErrorReport.
 */
#include "platform/network.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "platform/error_report.hpp"
#include "platform/text.hpp"

namespace platform {

// Dotted decimal in stored order: {192,168,0,1} gives 192.168.0.1.
std::string to_string(const Ipv4Address& address) {
  std::string text;
  for (std::size_t i = 0; i < address.octets.size(); ++i) {
    if (i != 0) text += '.';
    text += std::to_string(address.octets[i]);
  }
  return text;
}

std::string to_string(const Ipv6Address& address) {
  char buffer[INET6_ADDRSTRLEN] = {};
  in6_addr raw{};
  std::memcpy(raw.s6_addr, address.bytes.data(), address.bytes.size());
  // inet_ntop gives the compressed form; if it fails, the text "::" is returned.
  if (inet_ntop(AF_INET6, &raw, buffer, sizeof buffer) == nullptr) return "::";
  std::string text = buffer;
  // A nonzero scope follows a percent sign, as fe80::1%2 for scope 2.
  if (address.scope_id != 0) text += "%" + std::to_string(address.scope_id);
  return text;
}

std::string to_string(const IpAddress& address) {
  return std::visit([](const auto& a) { return to_string(a); }, address);
}

namespace {

Ipv4Address from_in_addr(const in_addr& raw) {
  Ipv4Address address;
  std::memcpy(address.octets.data(), &raw.s_addr, 4);  // network order is octet order
  return address;
}

Ipv6Address from_in6_addr(const in6_addr& raw, std::uint32_t scope_id) {
  Ipv6Address address;
  std::memcpy(address.bytes.data(), raw.s6_addr, 16);
  address.scope_id = scope_id;
  return address;
}

// An alias label such as "eth0:1" belongs to the adapter "eth0".
std::string adapter_name(std::string_view label) {
  // A label without a colon is returned whole: find yields npos, and substr then takes everything.
  return std::string(label.substr(0, label.find(':')));
}

// if_nametoindex yields 0 for an unknown name, so such entries sort ahead of all known adapters.
unsigned adapter_index(const char* name) { return if_nametoindex(adapter_name(name).c_str()); }

struct IfAddrsDeleter {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// Accepts hexadecimal text only if its value fits in 32 bits, the form of the route table's
// fields.
bool parse_hex32(std::string_view text, std::uint32_t& value) {
  const auto parsed = parse_u64(text, 16);
  if (!parsed || *parsed > UINT32_MAX) return false;
  value = static_cast<std::uint32_t>(*parsed);
  return true;
}

}  // namespace

std::vector<InterfaceEntry> list_interface_addresses() {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) raise_os_error(errno);
  // From here the unique_ptr owns the list, so it is freed on every exit, including thrown errors.
  std::unique_ptr<ifaddrs, IfAddrsDeleter> list(raw);

  struct Ranked {
    unsigned index;
    InterfaceEntry entry;
  };
  std::vector<Ranked> ranked;
  for (const ifaddrs* item = list.get(); item != nullptr; item = item->ifa_next) {
    if (item->ifa_addr == nullptr || item->ifa_name == nullptr) continue;
    if (item->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
      ranked.push_back({adapter_index(item->ifa_name), {item->ifa_name, from_in_addr(in->sin_addr)}});
    } else if (item->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(item->ifa_addr);
      ranked.push_back({adapter_index(item->ifa_name),
                        {item->ifa_name, from_in6_addr(in6->sin6_addr, in6->sin6_scope_id)}});
    }
  }
  // The system lists all IPv4 addresses before all IPv6 ones; group them by
  // adapter, keeping the system's order inside each adapter.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return a.index < b.index; });
  std::vector<InterfaceEntry> entries;
  entries.reserve(ranked.size());
  for (auto& r : ranked) entries.push_back(std::move(r.entry));
  return entries;
}

std::vector<InterfaceEntry> keep_external_ipv4(std::vector<InterfaceEntry> entries) {
  std::erase_if(entries, [](const InterfaceEntry& entry) {
    const auto* v4 = std::get_if<Ipv4Address>(&entry.address);
    return v4 == nullptr || v4->octets[0] == 127;
  });
  return entries;
}

// Parses the text of the Linux IPv4 route table, one route a line after a header, and returns each
// adapter with an up default route once, in table order.
std::vector<std::string> default_route_interfaces(std::string_view route_table) {
  std::vector<std::string> names;
  std::istringstream lines{std::string(route_table)};
  std::string line;
  bool header = true;
  while (std::getline(lines, line)) {
    if (header) {  // "Iface Destination Gateway Flags RefCnt Use Metric Mask ..."
      header = false;
      continue;
    }
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
    // A line with fewer than eight fields is skipped instead of failing the parse.
    if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask)) {
      continue;
    }
    std::uint32_t destination_value = 0, flags_value = 0, mask_value = 0;
    if (!parse_hex32(destination, destination_value) || !parse_hex32(flags, flags_value) ||
        !parse_hex32(mask, mask_value)) {
      continue;
    }
    // A default route has destination and mask both zero; flags 0003 include RTF_UP, the low bit.
    // The find keeps each name once.
    if (destination_value == 0 && mask_value == 0 && (flags_value & RTF_UP) != 0 &&
        std::find(names.begin(), names.end(), iface) == names.end()) {
      names.push_back(iface);
    }
  }
  return names;
}

// The result points into entries, so it is valid only while that vector lives unchanged; an alias
// label such as eth0:1 matches eth0.
const Ipv4Address* first_ipv4_of(const std::vector<InterfaceEntry>& entries,
                                 const std::vector<std::string>& interface_names) {
  for (const auto& entry : entries) {
    const auto* v4 = std::get_if<Ipv4Address>(&entry.address);
    if (v4 == nullptr) continue;
    const std::string adapter = adapter_name(entry.name);
    if (std::find(interface_names.begin(), interface_names.end(), adapter) != interface_names.end()) {
      return v4;
    }
  }
  return nullptr;
}

Ipv4Address default_route_address() {
  std::ifstream file("/proc/net/route", std::ios::binary);
  // A failed stream open may leave errno at zero, in which case ENOENT is reported.
  if (!file) raise_os_error(errno != 0 ? errno : ENOENT);
  std::ostringstream text;
  text << file.rdbuf();
  const std::vector<std::string> interfaces = default_route_interfaces(text.str());
  if (interfaces.empty()) throw ErrorReport("no default route");
  const std::vector<InterfaceEntry> entries = list_interface_addresses();
  const Ipv4Address* address = first_ipv4_of(entries, interfaces);
  if (address == nullptr) throw ErrorReport("the default route's adapter has no IPv4 address");
  return *address;
}

// Without brackets the last colon splits host from port, so ::1:80 gives host ::1 and port 80.
std::vector<SocketAddress> resolve_socket_addresses(std::string_view text) {
  std::string_view host;
  std::string_view port_text;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    // A colon must follow the closing bracket directly, so [::1] alone is rejected.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      throw ErrorReport("invalid socket address");
    }
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) throw ErrorReport("invalid socket address");
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }

  const auto parsed_port = parse_u64(port_text);
  if (!parsed_port || *parsed_port > UINT16_MAX) throw ErrorReport("invalid port value");
  const auto port = static_cast<std::uint16_t>(*parsed_port);

  const std::string host_text(host);
  in_addr v4{};
  // Numeric literals skip name lookup and yield exactly one address; an IPv6 literal gets scope 0.
  if (inet_pton(AF_INET, host_text.c_str(), &v4) == 1) return {{from_in_addr(v4), port}};
  in6_addr v6{};
  if (inet_pton(AF_INET6, host_text.c_str(), &v6) == 1) return {{from_in6_addr(v6, 0), port}};

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV keeps getaddrinfo from looking up a service name; SOCK_STREAM limits results to
  // stream sockets.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int status = getaddrinfo(host_text.c_str(), service.c_str(), &hints, &found);
  if (status != 0) {
    // EAI_SYSTEM means the cause is in errno; other codes become a report with the resolver's
    // message.
    if (status == EAI_SYSTEM) raise_os_error(errno);
    throw ErrorReport(gai_strerror(status));
  }
  std::vector<SocketAddress> addresses;
  for (const addrinfo* item = found; item != nullptr; item = item->ai_next) {
    if (item->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(item->ai_addr);
      addresses.push_back({from_in_addr(in->sin_addr), ntohs(in->sin_port)});
    } else if (item->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(item->ai_addr);
      addresses.push_back({from_in6_addr(in6->sin6_addr, in6->sin6_scope_id), ntohs(in6->sin6_port)});
    }
  }
  freeaddrinfo(found);
  return addresses;
}

void close_socket(int fd) noexcept {
  if (fd >= 0) ::close(fd);
}

// The moved-from socket is left at -1, so its destructor closes nothing.
ListenSocket::ListenSocket(ListenSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

ListenSocket& ListenSocket::operator=(ListenSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

ListenSocket::~ListenSocket() {
  if (fd_ >= 0) ::close(fd_);
}

// Reads the bound port back, which is the actual port when bound to port 0; any family other than
// IPv4 is read as IPv6.
std::uint16_t ListenSocket::local_port() const {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) raise_os_error(errno);
  if (storage.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
}

bool ListenSocket::is_ipv6() const {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) raise_os_error(errno);
  return storage.ss_family == AF_INET6;
}

ListenSocket ListenSocket::duplicate() const {
  // The duplicate refers to the same socket, has close-on-exec set, and is closed on its own by
  // the returned object.
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) raise_os_error(errno);
  return ListenSocket(fd);
}

// Tries the addresses in order and returns the first that opens, binds and listens. A failed
// attempt's socket is closed by its destructor before the next attempt.
ListenSocket bind_tcp_listener(const std::vector<SocketAddress>& addresses) {
  int last_error = 0;
  for (const auto& address : addresses) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = 0;
    if (const auto* v4 = std::get_if<Ipv4Address>(&address.ip)) {
      auto* in = reinterpret_cast<sockaddr_in*>(&storage);
      in->sin_family = AF_INET;
      in->sin_port = htons(address.port);
      std::memcpy(&in->sin_addr.s_addr, v4->octets.data(), 4);
      length = sizeof(sockaddr_in);
      family = AF_INET;
    } else {
      const auto& v6 = std::get<Ipv6Address>(address.ip);
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
      in6->sin6_family = AF_INET6;
      in6->sin6_port = htons(address.port);
      std::memcpy(in6->sin6_addr.s6_addr, v6.bytes.data(), 16);
      in6->sin6_scope_id = v6.scope_id;
      length = sizeof(sockaddr_in6);
      family = AF_INET6;
    }

    ListenSocket socket(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
      last_error = errno;
      continue;
    }
    const int on = 1;
    // SO_REUSEADDR lets the port be bound again while old connections on it linger in TIME_WAIT.
    if (setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(socket.fd(), reinterpret_cast<const sockaddr*>(&storage), length) != 0 ||
        listen(socket.fd(), SOMAXCONN) != 0) {
      last_error = errno;
      continue;
    }
    return socket;
  }
  // last_error stays 0 only when addresses is empty; otherwise the error of the last attempt is
  // raised.
  if (last_error == 0) throw ErrorReport("could not resolve to any address");
  raise_os_error(last_error);
}

// With SIGPIPE ignored, a write to a closed peer fails with EPIPE instead of ending the process.
void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
