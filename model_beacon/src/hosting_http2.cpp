// HTTP/2 connections: nghttp2 keeps the protocol state; this file feeds it
// the bytes read, writes what it produces, and answers each request stream
// from the static-file service, reading file bytes straight into the frames.

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/post.hpp>

#include "hosting_connections.hpp"
#include "hosting_response.hpp"

namespace model_beacon {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Streams of one connection that may hold a file open at once; further
// requests wait for one of them to finish. The first file is the
// connection's own, the others come from the server's shared reserve.
constexpr std::size_t max_open_files = 8;
constexpr std::uint32_t max_concurrent_streams = 128;
constexpr std::size_t write_chunk = 64 * 1024;
// Bytes a connection writes before the loop's other connections get a turn.
constexpr std::size_t bytes_per_turn = 256 * 1024;
// Room for a chunk and the frame that crosses its end, taken at once so that
// the buffer never grows by copying (and stays below malloc's threshold for
// mapping pages of its own).
constexpr std::size_t output_capacity = write_chunk + 32 * 1024;
// What a connection takes for its first frames (its settings, or the GOAWAY
// of a client that misbehaves at once); the full output is taken when there
// is more to send. Connections that come and go by the hundred a second (a
// rapid-reset attacker reconnecting) then never take and give back the large
// buffer, which made malloc hand pages back to the system, a TLB flush on
// every processor of the process, once per connection.
constexpr std::size_t first_output_capacity = 4 * 1024;
// Streams that the client may reset before they are answered: a burst of
// twice the streams it may open at once, then a few a second. Past that the
// connection ends with GOAWAY and nothing more of what it sent is read
// (rapid reset: each such stream costs its header decoding and bookkeeping,
// and the client nothing).
constexpr double unanswered_reset_burst = 2.0 * max_concurrent_streams;
constexpr double unanswered_resets_per_second = 33.0;
// Body bytes the client must take to move the send deadline on.
constexpr std::uint64_t send_progress_chunk = 64 * 1024;

struct Stream {
  std::int32_t id = 0;
  std::string method;
  std::string target;
  std::string range;
  bool has_range = false;
  bool started = false;     // the answer is submitted
  bool holds_file = false;  // counted in the open files
  bool sending = false;     // the body is not all in frames yet
  Response response;
  std::size_t segment = 0;
  std::size_t segment_bytes_sent = 0;
  std::uint64_t segment_file_sent = 0;
};

std::string lower(std::string_view name) {
  std::string text(name);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// nghttp2 copies names and values when an answer is submitted.
nghttp2_nv header_pair(const std::string& name, const std::string& value) {
  return nghttp2_nv{reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                    reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                    NGHTTP2_NV_FLAG_NONE};
}

class Http2Connection : public std::enable_shared_from_this<Http2Connection> {
 public:
  Http2Connection(ServingContext& context, tcp::socket socket, ConnectionCount count)
      : context_(context), count_(std::move(count)), socket_(std::move(socket)), deadline_(socket_.get_executor()) {}

  ~Http2Connection() {
    if (session_ != nullptr) nghttp2_session_del(session_);
    // The streams' files close with the streams; their shares of the
    // reserve go back now.
    if (open_files_ > 1) context_.give_extra_files(open_files_ - 1);
  }

  // Sets up the session; false when nghttp2 refuses (out of memory).
  bool open() {
    nghttp2_session_callbacks* callbacks = nullptr;
    if (nghttp2_session_callbacks_new(&callbacks) != 0) return false;
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, on_header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, on_frame_recv);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, on_stream_close);
    nghttp2_option* option = nullptr;
    if (nghttp2_option_new(&option) != 0) {
      nghttp2_session_callbacks_del(callbacks);
      return false;
    }
    // nghttp2's own limit on resets (a burst of 1000, then 33 a second)
    // stays behind the count of unanswered resets kept here.
    nghttp2_option_set_stream_reset_rate_limit(option, 1000, 33);
    nghttp2_option_set_max_continuations(option, 8);
    // Without the priority tree of RFC 7540 (announced below), closed
    // streams need not be kept for it.
    nghttp2_option_set_no_closed_streams(option, 1);
    const int result = nghttp2_session_server_new2(&session_, callbacks, this, option);
    nghttp2_option_del(option);
    nghttp2_session_callbacks_del(callbacks);
    if (result != 0) {
      session_ = nullptr;
      return false;
    }
    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, max_concurrent_streams},
        {NGHTTP2_SETTINGS_NO_RFC7540_PRIORITIES, 1},
    };
    return nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings)) == 0;
  }

  // After an upgrade: the HTTP/1.1 request becomes stream 1.
  bool upgrade(std::string_view settings, const UpgradedRequest& request) {
    auto stream = std::make_unique<Stream>();
    stream->id = 1;
    stream->method = request.method;
    stream->target = request.target;
    stream->range = request.range;
    stream->has_range = request.has_range;
    const bool head = request.method == "HEAD";
    if (nghttp2_session_upgrade2(session_, reinterpret_cast<const std::uint8_t*>(settings.data()), settings.size(),
                                 head ? 1 : 0, stream.get()) != 0) {
      return false;
    }
    nghttp2_session_set_stream_user_data(session_, 1, stream.get());
    streams_.emplace(1, std::move(stream));
    waiting_.push_back(1);
    return true;
  }

  void start(std::string_view received) {
    if (!received.empty() && !feed(received)) return close();
    arm(context_.timeouts.request_head);
    read();
    flush();
  }

 private:
  static Http2Connection& self(void* user_data) { return *static_cast<Http2Connection*>(user_data); }

  static int on_begin_headers(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    auto stream = std::make_unique<Stream>();
    stream->id = frame->hd.stream_id;
    nghttp2_session_set_stream_user_data(session, stream->id, stream.get());
    self(user_data).streams_[stream->id] = std::move(stream);
    return 0;
  }

  static int on_header(nghttp2_session* session, const nghttp2_frame* frame, const std::uint8_t* name,
                       std::size_t name_length, const std::uint8_t* value, std::size_t value_length, std::uint8_t,
                       void* user_data) {
    // A connection that is being ended takes no more requests in.
    if (self(user_data).resets_exceeded_) return NGHTTP2_ERR_PAUSE;
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    auto* stream = static_cast<Stream*>(nghttp2_session_get_stream_user_data(session, frame->hd.stream_id));
    if (stream == nullptr) return 0;
    const std::string_view key(reinterpret_cast<const char*>(name), name_length);
    const std::string_view text(reinterpret_cast<const char*>(value), value_length);
    if (key == ":method") {
      stream->method = text;
    } else if (key == ":path") {
      stream->target = text;
    } else if (key == "range") {
      stream->range = text;
      stream->has_range = true;
    }
    return 0;
  }

  static int on_frame_recv(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    auto* stream = static_cast<Stream*>(nghttp2_session_get_stream_user_data(session, frame->hd.stream_id));
    if (stream == nullptr || stream->started) return 0;
    // Answered in the order they came once the bytes read so far are taken
    // in: a stream that its client resets in the same breath (rapid reset)
    // costs no file lookup.
    self(user_data).waiting_.push_back(stream->id);
    return 0;
  }

  static int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t error_code, void* user_data) {
    Http2Connection& connection = self(user_data);
    const auto found = connection.streams_.find(stream_id);
    if (found == connection.streams_.end()) return 0;
    if (!found->second->started && error_code != NGHTTP2_NO_ERROR) connection.count_unanswered_reset();
    connection.release_file(*found->second);
    connection.end_sending(*found->second);
    connection.streams_.erase(found);
    std::erase(connection.waiting_, stream_id);
    return 0;
  }

  static ssize_t read_body(nghttp2_session* session, std::int32_t stream_id, std::uint8_t* buffer, std::size_t length,
                           std::uint32_t* data_flags, nghttp2_data_source*, void* user_data) {
    auto* stream = static_cast<Stream*>(nghttp2_session_get_stream_user_data(session, stream_id));
    if (stream == nullptr) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    char* into = reinterpret_cast<char*>(buffer);
    std::size_t filled = 0;
    std::vector<BodySegment>& body = stream->response.body;
    while (filled < length && stream->segment < body.size()) {
      const BodySegment& segment = body[stream->segment];
      if (stream->segment_bytes_sent < segment.bytes.size()) {
        const std::size_t n = std::min(length - filled, segment.bytes.size() - stream->segment_bytes_sent);
        std::memcpy(into + filled, segment.bytes.data() + stream->segment_bytes_sent, n);
        stream->segment_bytes_sent += n;
        filled += n;
      } else if (stream->segment_file_sent < segment.file_length) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(length - filled, segment.file_length - stream->segment_file_sent));
        const platform::PartResult part = platform::read_file_part(
            stream->response.file, segment.file_offset + stream->segment_file_sent, into + filled, n);
        // A file that shrank or cannot be read ends the stream with an error.
        if (part.error || part.bytes != n) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        stream->segment_file_sent += n;
        filled += n;
        self(user_data).body_in_output_ += n;
      } else {
        ++stream->segment;
        stream->segment_bytes_sent = 0;
        stream->segment_file_sent = 0;
      }
    }
    while (stream->segment < body.size() && stream->segment_bytes_sent == body[stream->segment].bytes.size() &&
           stream->segment_file_sent == body[stream->segment].file_length) {
      ++stream->segment;
      stream->segment_bytes_sent = 0;
      stream->segment_file_sent = 0;
    }
    if (stream->segment == body.size()) {
      *data_flags |= NGHTTP2_DATA_FLAG_EOF;
      self(user_data).release_file(*stream);
      self(user_data).end_sending(*stream);
    }
    return static_cast<ssize_t>(filled);
  }

  // Answers a request stream; false, leaving it unanswered, when the answer
  // may need a file and the connection may not open another one now (it
  // holds as many as it may, or the reserve is taken).
  bool try_answer(Stream& stream) {
    // A HEAD answer opens its file only for a moment, within this call.
    bool extra = false;
    if (stream.method == "GET") {
      if (open_files_ >= max_open_files) return false;
      if (open_files_ != 0) {
        if (!context_.take_extra_file()) return false;
        extra = true;
      }
    }
    stream.started = true;
    stream.response = answer_request(context_.root, Request{stream.method, stream.target, stream.range, stream.has_range});
    if (stream.response.file.valid()) {
      stream.holds_file = true;
      ++open_files_;
    } else if (extra) {
      context_.give_extra_files(1);
    }
    const std::string status = std::to_string(stream.response.status);
    static const std::string status_name = ":status";
    std::vector<std::string> names;
    names.reserve(stream.response.headers.size());
    std::vector<nghttp2_nv> headers;
    headers.reserve(stream.response.headers.size() + 1);
    headers.push_back(header_pair(status_name, status));
    for (const ResponseHeader& header : stream.response.headers) {
      names.push_back(lower(header.name));
      headers.push_back(header_pair(names.back(), header.value));
    }
    nghttp2_data_provider provider{};
    provider.read_callback = read_body;
    const bool has_body = !stream.response.body.empty();
    const int result = nghttp2_submit_response(session_, stream.id, headers.data(), headers.size(),
                                               has_body ? &provider : nullptr);
    if (result != 0) {
      release_file(stream);
      nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream.id, NGHTTP2_INTERNAL_ERROR);
    } else if (has_body) {
      stream.sending = true;
      ++sending_streams_;
    }
    return true;
  }

  // A token bucket of unanswered resets; when it is empty the session ends
  // with GOAWAY (ENHANCE_YOUR_CALM) and reading stops.
  void count_unanswered_reset() {
    if (resets_exceeded_) return;
    const auto now = Deadline::clock::now();
    reset_tokens_ = std::min(unanswered_reset_burst,
                             reset_tokens_ + unanswered_resets_per_second *
                                                 std::chrono::duration<double>(now - reset_tokens_since_).count());
    reset_tokens_since_ = now;
    if (reset_tokens_ >= 1.0) {
      reset_tokens_ -= 1.0;
      return;
    }
    resets_exceeded_ = true;
    nghttp2_session_terminate_session(session_, NGHTTP2_ENHANCE_YOUR_CALM);
  }

  void release_file(Stream& stream) {
    if (!stream.holds_file) return;
    stream.holds_file = false;
    stream.response.file.close();
    if (open_files_ > 1) context_.give_extra_files(1);
    --open_files_;
  }

  void end_sending(Stream& stream) {
    if (!stream.sending) return;
    stream.sending = false;
    --sending_streams_;
  }

  // Answers the streams that waited for a file, in order, as far as the
  // limits allow.
  void answer_waiting() {
    while (!waiting_.empty()) {
      const auto found = streams_.find(waiting_.front());
      if (found != streams_.end() && !found->second->started && !try_answer(*found->second)) return;
      waiting_.pop_front();
    }
  }

  // Answers are owed: a write is under way, a body is not all sent, or a
  // request waits for a file.
  bool owes_answers() const { return writing_ || sending_streams_ != 0 || !waiting_.empty(); }

  // While answers are owed the client has the send timeout to take
  // send_progress_chunk bytes of bodies; frames it sends (pings, window
  // updates of a few bytes, more requests) do not move that deadline. With
  // nothing owed the connection closes after the idle timeout.
  void update_deadline() {
    if (owes_answers()) {
      if (!send_armed_ || body_progress_ >= send_progress_chunk) {
        arm(context_.timeouts.send);
        send_armed_ = true;
        body_progress_ = 0;
      }
    } else {
      arm(context_.timeouts.idle);
    }
  }

  bool feed(std::string_view bytes) {
    const ssize_t used = nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                  bytes.size());
    return used >= 0;
  }

  void arm(std::chrono::milliseconds timeout) {
    send_armed_ = false;
    deadline_.set(timeout, [this] { return [self = shared_from_this()] { self->close(); }; });
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    count_.release();
    boost::system::error_code ignored;
    deadline_.cancel();
    socket_.close(ignored);
  }

  void read() {
    socket_.async_read_some(asio::buffer(input_), [self = shared_from_this()](const boost::system::error_code& error,
                                                                              std::size_t bytes) {
      if (error || self->closed_) return self->close();
      if (!self->feed(std::string_view(self->input_.data(), bytes))) return self->close();
      self->flush();
      // A session that ends (GOAWAY after too many resets, or a protocol
      // error) reads nothing more; it closes once its last frames are out.
      if (!self->closed_ && !self->resets_exceeded_ && nghttp2_session_want_read(self->session_) != 0) self->read();
    });
  }

  // Writes what the session has to send: chunk after chunk, straight to the
  // socket while it takes them, up to a turn's worth; then the loop's other
  // connections get their turn, or the connection waits for room.
  void flush() {
    if (writing_ || closed_) return;
    std::size_t sent_this_turn = 0;
    while (true) {
      if (output_sent_ == output_.size()) {
        body_progress_ += output_body_;
        output_body_ = 0;
        output_.clear();
        output_sent_ = 0;
        if (sent_this_turn >= bytes_per_turn) {
          writing_ = true;
          update_deadline();
          asio::post(socket_.get_executor(), [self = shared_from_this()] {
            self->writing_ = false;
            self->flush();
          });
          return;
        }
        fill_output();
        if (closed_) return;
        if (output_.empty()) {
          if (nghttp2_session_want_read(session_) == 0 && nghttp2_session_want_write(session_) == 0) return close();
          return update_deadline();
        }
      }
      const platform::PartResult part = platform::send_bytes(socket_.native_handle(), output_.data() + output_sent_,
                                                             output_.size() - output_sent_, false);
      if (part.error) return close();
      output_sent_ += part.bytes;
      sent_this_turn += part.bytes;
      if (part.would_block) {
        writing_ = true;
        update_deadline();
        socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](const boost::system::error_code& error) {
          self->writing_ = false;
          if (error) return self->close();
          self->flush();
        });
        return;
      }
    }
  }

  // Takes up to a chunk of frames from the session into the output.
  void fill_output() {
    while (output_.size() < write_chunk) {
      answer_waiting();
      const std::uint8_t* data = nullptr;
      const ssize_t length = nghttp2_session_mem_send(session_, &data);
      if (length < 0) return close();
      if (length == 0) break;
      const std::size_t needed = output_.size() + static_cast<std::size_t>(length);
      if (needed > output_.capacity()) {
        output_.reserve(std::max(needed, output_.capacity() < first_output_capacity ? first_output_capacity
                                                                                   : output_capacity));
      }
      output_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    }
    output_body_ = body_in_output_;
    body_in_output_ = 0;
  }

  ServingContext& context_;
  ConnectionCount count_;
  tcp::socket socket_;
  Deadline deadline_;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, std::unique_ptr<Stream>> streams_;
  std::deque<std::int32_t> waiting_;
  std::size_t open_files_ = 0;
  std::size_t sending_streams_ = 0;
  std::array<char, 16 * 1024> input_{};
  std::string output_;
  std::size_t output_sent_ = 0;       // bytes of the output written so far
  std::uint64_t body_in_output_ = 0;  // body bytes put into frames while filling the output
  std::uint64_t output_body_ = 0;     // body bytes in the output
  std::uint64_t body_progress_ = 0;   // body bytes written since the send deadline was set
  bool send_armed_ = false;           // the timer holds the send deadline
  double reset_tokens_ = unanswered_reset_burst;
  Deadline::clock::time_point reset_tokens_since_ = Deadline::clock::now();
  bool resets_exceeded_ = false;
  bool writing_ = false;
  bool closed_ = false;
};

}  // namespace

void serve_http2(ServingContext& context, tcp::socket socket, ConnectionCount count, std::string_view received) {
  auto connection = std::make_shared<Http2Connection>(context, std::move(socket), std::move(count));
  if (!connection->open()) return;
  connection->start(received);
}

void serve_upgraded_http2(ServingContext& context, tcp::socket socket, ConnectionCount count, std::string_view settings,
                          const UpgradedRequest& request, std::string_view received) {
  auto connection = std::make_shared<Http2Connection>(context, std::move(socket), std::move(count));
  if (!connection->open() || !connection->upgrade(settings, request)) return;
  connection->start(received);
}

}  // namespace model_beacon
