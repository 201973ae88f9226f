// HTTP/1.1 connections: Beast parses each request head, the answer's head and
// literal bytes go out with send, file bytes with sendfile, all without
// blocking; a request may ask to continue as HTTP/2 (Upgrade: h2c).

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include "hosting_connections.hpp"
#include "hosting_response.hpp"

namespace model_beacon {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The full connection preface that HTTP/2 clients with prior knowledge send first; the first bytes
// read are compared against it.
constexpr std::string_view http2_preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
// Limits a request head; it is given both to the parser and as the read buffer's maximum size.
constexpr std::size_t max_request_head = 16 * 1024;
// Bytes a slow reader must take to move the send deadline on.
constexpr std::uint64_t send_progress_chunk = 64 * 1024;

// Converts Beast's string_view to the standard one used elsewhere, without copying.
std::string_view view(beast::string_view text) { return std::string_view(text.data(), text.size()); }

// Tells whether a comma-separated header value lists `token`. Items are trimmed of spaces and tabs
// and lowered before the comparison, so `token` must be given in lowercase; for example,
// "keep-alive, Upgrade" contains "upgrade".
bool has_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item.size() == token.size() &&
        std::equal(item.begin(), item.end(), token.begin(), [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
        })) {
      return true;
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// HTTP2-Settings is base64url without padding; nothing for anything else.
std::optional<std::string> decode_base64url(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '-') value = 62;
    else if (c == '_') value = 63;
    else if (c == '=') break;
    else return std::nullopt;
    // Each character adds six bits, and a byte comes out whenever eight are held. "QQ" gives 12
    // bits: one byte, 0x41, plus four leftover bits that are dropped.
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// One HTTP/1.1 connection, kept alive by the shared pointers captured in its pending handlers and
// in its deadline's expiry callback. It is listed among the head waiters while it waits for a
// request head. It may hand its socket and count over to HTTP/2. It sends each answer with
// non-blocking writes and waits for writability whenever the socket is full.
class Http1Connection : public std::enable_shared_from_this<Http1Connection>, public HeadWaiter {
 public:
  Http1Connection(ServingContext& context, HeadWaiters& waiters, tcp::socket socket, ConnectionCount count)
      : context_(context), waiters_(waiters), count_(std::move(count)), socket_(std::move(socket)),
        deadline_(socket_.get_executor()), buffer_(max_request_head) {}
  // HeadWaiters holds a raw pointer to this object, so the listing has to end with it.
  ~Http1Connection() override { waiters_.remove(*this); }

  // The head timeout is armed before the first read, so a client that never sends anything is
  // either closed or shed.
  void start() {
    arm(context_.timeouts.request_head);
    waiters_.add(*this);
    read_preface();
  }

  // Asks the socket how many bytes it holds unread; an error counts as none, which leaves the
  // connection open to shedding.
  bool has_unread_bytes() override {
    boost::system::error_code error;
    return socket_.available(error) != 0 && !error;
  }
  void shed() override { close(); }

 private:
  // Clears send_armed_ so that the next full socket re-arms the send deadline. The expiry callback
  // holds a shared pointer, so the connection lives until its timer fires or is cancelled.
  void arm(std::chrono::milliseconds timeout) {
    send_armed_ = false;
    deadline_.set(timeout, [this] { return [self = shared_from_this()] { self->close(); }; });
  }

  // This may run more than once; the list removal and the count release do nothing when repeated,
  // and socket errors are ignored.
  void close() {
    waiters_.remove(*this);
    count_.release();
    boost::system::error_code ignored;
    deadline_.cancel();
    socket_.close(ignored);
    response_.file.close();
  }

  // Reads until the first bytes tell HTTP/2's preface from an HTTP/1.1 request.
  void read_preface() {
    // Reads into the same buffer that Beast parses later, so no bytes of an HTTP/1.1 request are
    // lost.
    socket_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](const boost::system::error_code& error,
                                                                               std::size_t bytes) {
      if (error) return self->close();
      self->buffer_.commit(bytes);
      const std::string_view received(static_cast<const char*>(self->buffer_.data().data()), self->buffer_.size());
      const std::size_t compared = std::min(received.size(), http2_preface.size());
      // A short read that matches so far waits for more: "PRI * HT" reads again, while "GET /"
      // differs at its first byte and goes to HTTP/1.1 at once. A full match hands the socket, the
      // count and every byte read, including what follows the preface, to HTTP/2.
      if (received.substr(0, compared) == http2_preface.substr(0, compared)) {
        if (compared < http2_preface.size()) return self->read_preface();
        // The deadline's callback holds this connection, so it is cancelled here, and the waiter
        // listing ends, letting the object die once the socket has moved out.
        self->deadline_.cancel();
        self->waiters_.remove(*self);
        return serve_http2(self->context_, std::move(self->socket_), std::move(self->count_), received);
      }
      self->read_head();
    });
  }

  // Bytes of a head arrived without its end: the client is slow, or stalls.
  void note_partial_head() {
    const std::string_view received(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    // A head that is already complete in the buffer is not a stall. Marking a partial head lets
    // the connection be shed before its grace time ends.
    if (received.find("\r\n\r\n") == std::string_view::npos) waiters_.mark_partial(*this);
  }

  void read_head() {
    note_partial_head();
    // A Beast parser handles one message only, so each request gets a new one. Bytes already in
    // the buffer are parsed before any new read.
    parser_.emplace();
    parser_->header_limit(max_request_head);
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                              self->on_head(error);
                            });
  }

  // Waits for the next request on a kept-alive connection.
  void wait_for_request() {
    waiters_.add(*this);
    // Pipelined bytes that are already buffered start the head timeout at once. Otherwise the idle
    // timeout runs until the first byte arrives.
    if (buffer_.size() != 0) {
      arm(context_.timeouts.request_head);
      return read_head();
    }
    arm(context_.timeouts.idle);
    socket_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](const boost::system::error_code& error,
                                                                               std::size_t bytes) {
      if (error) return self->close();
      self->buffer_.commit(bytes);
      self->arm(self->context_.timeouts.request_head);
      self->read_head();
    });
  }

  void on_head(const boost::system::error_code& error) {
    // Once the head is in, or has failed, the connection is no longer waiting and cannot be shed.
    waiters_.remove(*this);
    // End of stream, a reset or a cancelled read closes without an answer. Any other error, such
    // as a head over the limit, gets a 400, after which the connection ends.
    if (error == http::error::end_of_stream || error == asio::error::eof || error == asio::error::operation_aborted ||
        error == asio::error::connection_reset) {
      return close();
    }
    if (error) {
      keep_alive_ = false;
      response_ = short_response(400);
      return send_response(11);
    }
    const auto& request = parser_->get();
    const unsigned version = request.version();
    // A request with a body is answered, then the connection ends: the body is
    // never read.
    keep_alive_ = parser_->keep_alive() && parser_->is_done();

    const std::string_view method = view(request.method_string());
    const std::string_view target = view(request.target());
    const auto range = request.find(http::field::range);
    const bool has_range = range != request.end();
    const std::string_view range_value = has_range ? view(range->value()) : std::string_view();

    // The upgrade is taken only for an HTTP/1.1 GET or HEAD without a body that carries Upgrade:
    // h2c, HTTP2-Settings and Connection: upgrade. If the settings value is not base64url, the
    // request is answered over HTTP/1.1 instead.
    if (version == 11 && parser_->is_done() && (method == "GET" || method == "HEAD")) {
      const auto upgrade = request.find(http::field::upgrade);
      const auto settings = request.find(http::field::http2_settings);
      if (upgrade != request.end() && settings != request.end() && has_token(view(upgrade->value()), "h2c") &&
          has_token(view(request[http::field::connection]), "upgrade")) {
        if (const std::optional<std::string> payload = decode_base64url(view(settings->value()))) {
          // Method, target and range are copied because they are views into the parser, which the
          // switch resets.
          return switch_to_http2(*payload, UpgradedRequest{std::string(method), std::string(target),
                                                           std::string(range_value), has_range});
        }
      }
    }
    response_ = answer_request(context_.root, Request{method, target, range_value, has_range});
    send_response(version);
  }

  void switch_to_http2(std::string settings, UpgradedRequest request) {
    // The request itself is not answered here; it is answered as stream 1 over HTTP/2.
    head_ = "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: h2c\r\n\r\n";
    head_sent_ = 0;
    parser_.reset();
    upgrade_settings_ = std::move(settings);
    upgraded_request_ = std::move(request);
    send_switch();
  }

  void send_switch() {
    while (head_sent_ < head_.size()) {
      const platform::PartResult part =
          platform::send_bytes(socket_.native_handle(), head_.data() + head_sent_, head_.size() - head_sent_, false);
      if (part.error) return close();
      // When the socket is full, this waits for room under the send timeout and then resumes at
      // head_sent_.
      if (part.would_block) {
        arm(context_.timeouts.send);
        socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](const boost::system::error_code& error) {
          if (error) return self->close();
          self->send_switch();
        });
        return;
      }
      head_sent_ += part.bytes;
    }
    // Bytes that Beast read past the request head are still in buffer_; they are copied out before
    // the socket moves, so HTTP/2 receives the client's first frames.
    deadline_.cancel();
    const std::string received(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    serve_upgraded_http2(context_, std::move(socket_), std::move(count_), upgrade_settings_, *upgraded_request_,
                         received);
  }

  void send_response(unsigned version) {
    // The status line always says HTTP/1.1, whatever version the request used.
    head_ = "HTTP/1.1 ";
    head_ += std::to_string(response_.status);
    head_ += ' ';
    head_ += reason_phrase(response_.status);
    head_ += "\r\n";
    for (const ResponseHeader& header : response_.headers) {
      head_ += header.name;
      head_ += ": ";
      head_ += header.value;
      head_ += "\r\n";
    }
    if (!keep_alive_) {
      head_ += "Connection: close\r\n";
    } else if (version < 11) {
      head_ += "Connection: keep-alive\r\n";
    }
    head_ += "\r\n";
    // The cursors restart at the head. send_more then walks the head, followed by each segment's
    // literal bytes and then its file range.
    head_sent_ = 0;
    segment_ = 0;
    segment_bytes_sent_ = 0;
    segment_file_sent_ = 0;
    send_more();
  }

  // Sends as much as the socket takes; waits for room, with the send timeout,
  // when it takes nothing more.
  void send_more() {
    const int fd = socket_.native_handle();
    while (true) {
      platform::PartResult part;
      if (head_sent_ < head_.size()) {
        // The last argument is true while more of this response follows the bytes being sent.
        part = platform::send_bytes(fd, head_.data() + head_sent_, head_.size() - head_sent_, !response_.body.empty());
        head_sent_ += part.bytes;
      } else if (segment_ < response_.body.size()) {
        const BodySegment& segment = response_.body[segment_];
        if (segment_bytes_sent_ < segment.bytes.size()) {
          const bool more = segment.file_length != 0 || segment_ + 1 < response_.body.size();
          part = platform::send_bytes(fd, segment.bytes.data() + segment_bytes_sent_,
                                      segment.bytes.size() - segment_bytes_sent_, more);
          segment_bytes_sent_ += part.bytes;
        } else if (segment_file_sent_ < segment.file_length) {
          std::uint64_t offset = segment.file_offset + segment_file_sent_;
          const std::uint64_t left = segment.file_length - segment_file_sent_;
          // Each sendfile call is capped at 1 GiB, so a larger range takes several passes of the
          // loop.
          part = platform::send_file_part(fd, response_.file, offset,
                                          static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 30)));
          segment_file_sent_ += part.bytes;
        } else {
          ++segment_;
          segment_bytes_sent_ = 0;
          segment_file_sent_ = 0;
          continue;
        }
      } else {
        break;
      }
      if (part.error) return close();
      sent_since_armed_ += part.bytes;
      if (part.would_block) {
        // A client that takes a few bytes now and then does not hold the
        // connection: the send deadline moves only after a chunk's progress.
        if (!send_armed_ || sent_since_armed_ >= send_progress_chunk) {
          // For example, a client that takes 10 KiB per wake-up leaves the deadline where it is
          // until seven wake-ups add up to 70 KiB; the deadline then moves a full send timeout
          // ahead.
          arm(context_.timeouts.send);
          send_armed_ = true;
          sent_since_armed_ = 0;
        }
        socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](const boost::system::error_code& error) {
          if (error) return self->close();
          self->send_more();
        });
        return;
      }
    }
    // Sent: the file is let go at once.
    response_ = Response();
    // A closing connection shuts its sending side first, so the client sees the end of the answer
    // before the socket closes.
    if (!keep_alive_) {
      boost::system::error_code ignored;
      socket_.shutdown(tcp::socket::shutdown_send, ignored);
      return close();
    }
    wait_for_request();
  }

  ServingContext& context_;
  HeadWaiters& waiters_;
  ConnectionCount count_;
  tcp::socket socket_;
  Deadline deadline_;
  // Holds bytes read but not yet parsed, pipelined requests included.
  beast::flat_buffer buffer_;
  // Uses an empty body because request bodies are never read; a new parser is made for each
  // request.
  std::optional<http::request_parser<http::empty_body>> parser_;
  bool keep_alive_ = true;

  Response response_;
  std::string head_;
  std::size_t head_sent_ = 0;
  // The index into response_.body, followed by how far that segment's literal bytes and its file
  // range have been sent.
  std::size_t segment_ = 0;
  std::size_t segment_bytes_sent_ = 0;
  std::uint64_t segment_file_sent_ = 0;
  bool send_armed_ = false;  // the timer holds the send deadline
  // Counts bytes sent since the send deadline last moved; it is compared with send_progress_chunk.
  std::uint64_t sent_since_armed_ = 0;

  // These are kept while the 101 answer is still being written.
  std::string upgrade_settings_;
  std::optional<UpgradedRequest> upgraded_request_;
};

}  // namespace

void serve_connection(ServingContext& context, HeadWaiters& waiters, tcp::socket socket, ConnectionCount count) {
  // The connection's pending handlers and its timer hold the shared pointer made here, and it ends
  // when the last of them is done.
  std::make_shared<Http1Connection>(context, waiters, std::move(socket), std::move(count))->start();
}

}  // namespace model_beacon
