/*
 * Builds the Response for one request to the static-file service. answer_request checks the
 * method, decodes the path and opens the file through the guard. It then asks plan_byte_ranges for
 * a plan, which picks a 200 with the whole file, a 206 with one Content-Range, a 206
 * multipart/byteranges body, or a 416. Every response starts from start_response, which adds
 * Server and Date. Bodies are BodySegments of literal bytes followed by a span of the open file,
 * and Content-Length is summed from them before a HEAD drops them.
 */
#include "hosting_response.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "hosting_guard.hpp"
#include "hosting_ranges.hpp"
#include "hosting_server.hpp"
#include "version.hpp"


namespace model_beacon {

std::string server_header_value() { return std::string("model_beacon/") + kVersion; }

namespace {

const std::string& server_name() {
  // Built once on first use and then shared by all threads.
  static const std::string name = server_header_value();
  return name;
}

// The Date header text, formatted once a second per thread.
const std::string& date_now() {
  // Per-thread cache, so no lock is needed; -1 forces the first call to format.
  thread_local std::int64_t second = -1;
  thread_local std::string text;
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (now != second) {
    second = now;
    // Reformats only when the second changes, so responses within one second reuse the text.
    text = http_date(now);
  }
  return text;
}

Response start_response(unsigned status) {
  Response response;
  response.status = status;
  response.headers.reserve(8);
  response.headers.push_back({"Server", server_name()});
  response.headers.push_back({"Date", date_now()});
  return response;
}

void set_text_body(Response& response, std::string_view text, bool head_only) {
  response.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
  // The length is set even for HEAD, which sends the headers without the body.
  response.headers.push_back({"Content-Length", std::to_string(text.size())});
  response.content_length = text.size();
  // A text-only segment: both file fields stay 0, so no file is read for it.
  if (!head_only) response.body.push_back({std::string(text), 0, 0});
}

std::string_view short_text(unsigned status) {
  switch (status) {
    case 400: return "bad request";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 416: return "range not satisfiable";
    // Every status not listed, 503 included, gets this text.
    default: return "service unavailable";
  }
}

// A boundary for multipart answers: unlikely in any file, different per answer.
std::string new_boundary() {
  static std::atomic<std::uint64_t> counter{0x5DEECE66DULL};
  // The counter moves by a fixed step on each call and is mixed with the steady clock, so two
  // answers in the same tick still differ.
  std::uint64_t value = counter.fetch_add(0x9E3779B97F4A7C15ULL) ^
                        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::string text = "mbr";
  // Sixteen hex digits, low nibble first, cover all 64 bits of value.
  for (int i = 0; i < 16; ++i) {
    text += "0123456789abcdef"[value & 15];
    value >>= 4;
  }
  return text;
}

std::string content_range(std::uint64_t first, std::uint64_t length, std::uint64_t size) {
  // The last byte is inclusive: first 100, length 50, size 150 gives "bytes 100-149/150"; length
  // must be at least 1.
  return "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" + std::to_string(size);
}

}  // namespace

std::string http_date(std::int64_t seconds_since_epoch) {
  static constexpr std::array<const char*, 7> days = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t time = static_cast<std::time_t>(seconds_since_epoch);
  std::tm parts{};
  gmtime_r(&time, &parts);
  // The usual form is 29 characters; snprintf truncates anything longer instead of overrunning.
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[parts.tm_wday], parts.tm_mday,
                months[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

std::string_view reason_phrase(unsigned status) {
  switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

Response short_response(unsigned status, bool head_only) {
  Response response = start_response(status);
  // A 405 answer names GET and HEAD in its Allow header.
  if (status == 405) response.headers.push_back({"Allow", "GET, HEAD"});
  set_text_body(response, short_text(status), head_only);
  return response;
}

Response answer_request(const platform::ServedRoot& root, const Request& request) {
  // head_only is not known yet, so this 405 always carries its text body.
  if (!is_allowed_method(request.method)) return short_response(405);
  const bool head_only = request.method == "HEAD";
  const std::optional<std::string> decoded = decode_request_path(request.target);
  // A target that does not decode is answered as not found, not as a bad request.
  if (!decoded) return short_response(404, head_only);
  GuardTarget target = open_guard_target(root, *decoded);
  if (target.status != GuardStatus::Found) {
    // Only Unavailable maps to 503; every other refusal by the guard looks like a missing file.
    return short_response(target.status == GuardStatus::Unavailable ? 503 : 404, head_only);
  }

  const std::uint64_t size = target.facts.size;
  RangePlan plan;
  // Without a Range header the default plan stays WholeFile.
  if (request.has_range) plan = plan_byte_ranges(request.range, size);
  if (plan.kind == RangePlan::Kind::Unsatisfiable) {
    Response response = short_response(416, head_only);
    response.headers.push_back({"Content-Range", "bytes */" + std::to_string(size)});
    return response;
  }

  Response response = start_response(plan.kind == RangePlan::Kind::Partial ? 206 : 200);
  const std::string_view type = content_type_of(target.name, target.is_feature_index);
  response.headers.push_back({"Last-Modified", http_date(target.facts.modified_seconds)});
  response.headers.push_back({"Accept-Ranges", "bytes"});
  if (plan.kind == RangePlan::Kind::WholeFile) {
    response.headers.push_back({"Content-Type", std::string(type)});
    response.content_length = size;
    // An empty file gets no segment, so the file is not handed to the response.
    if (size != 0) response.body.push_back({{}, 0, size});
  } else if (plan.ranges.size() == 1) {
    const ByteRange& range = plan.ranges.front();
    response.headers.push_back({"Content-Type", std::string(type)});
    response.headers.push_back({"Content-Range", content_range(range.first, range.length, size)});
    response.content_length = range.length;
    response.body.push_back({{}, range.first, range.length});
  } else {
    const std::string boundary = new_boundary();
    response.headers.push_back({"Content-Type", "multipart/byteranges; boundary=" + boundary});
    for (const ByteRange& range : plan.ranges) {
      // The first part has no leading CRLF; each later one starts with the CRLF that ends the
      // previous part's file bytes.
      std::string part = response.body.empty() ? "--" : "\r\n--";
      part += boundary;
      part += "\r\nContent-Type: ";
      part += type;
      part += "\r\nContent-Range: ";
      part += content_range(range.first, range.length, size);
      part += "\r\n\r\n";
      // Counts the part head plus its file bytes: an 80-byte head with a 100-byte range adds 180.
      response.content_length += part.size() + range.length;
      response.body.push_back({std::move(part), range.first, range.length});
    }
    std::string closing = "\r\n--" + boundary + "--\r\n";
    response.content_length += closing.size();
    // The closing delimiter is a text-only segment after the last file span.
    response.body.push_back({std::move(closing), 0, 0});
  }
  // Added once the body is planned, and kept for HEAD, which reports what a GET would send.
  response.headers.push_back({"Content-Length", std::to_string(response.content_length)});
  if (head_only) {
    // HEAD keeps every header but drops every segment and does not take the file.
    response.body.clear();
  } else if (response.content_length != 0) {
    // The file moves to the response only when a segment may read from it; otherwise it stays with
    // target.
    response.file = std::move(target.file);
  }
  return response;
}

}  // namespace model_beacon
