#pragma once
// What the static-file service answers to one request, whatever the protocol
// that carries it: status, headers and a body made of literal bytes and
// ranges of one open file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/served_file.hpp"

namespace model_beacon {

struct ResponseHeader {
  std::string_view name;  // as HTTP/1.1 writes it ("Content-Type")
  std::string value;
};

// A piece of a body: `bytes` first, then `file_length` bytes of the file from
// `file_offset`.
struct BodySegment {
  std::string bytes;
  std::uint64_t file_offset = 0;
  std::uint64_t file_length = 0;
};

struct Response {
  unsigned status = 200;
  std::vector<ResponseHeader> headers;  // Content-Length included
  std::vector<BodySegment> body;        // empty for HEAD
  platform::OpenFile file;              // open while a segment needs it
  std::uint64_t content_length = 0;     // of the body a GET would get
};

struct Request {
  std::string_view method;
  std::string_view target;  // raw, as sent
  std::string_view range;   // the Range header's value, empty when absent
  bool has_range = false;
};

// The answer of the static-file service rooted at `root`: 405 for methods
// other than GET and HEAD, 404 for what the guard refuses or cannot find,
// 503 when the process is out of descriptors, else the file, one or a few of
// its ranges (206), or 416.
Response answer_request(const platform::ServedRoot& root, const Request& request);

// A short answer with a text body (400, 404, 405, 503) for a protocol layer
// that refuses a request before it reaches the service.
Response short_response(unsigned status, bool head_only = false);

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::string http_date(std::int64_t seconds_since_epoch);

// The reason phrase of a status ("Not Found").
std::string_view reason_phrase(unsigned status);

}  // namespace model_beacon
