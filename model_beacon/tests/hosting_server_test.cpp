#include "hosting_server.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/error_report.hpp"

namespace {

namespace fs = std::filesystem;

struct Response {
  int status = 0;
  std::string headers;  // lower-cased names
  std::string body;
  std::string version;  // "1.1" or "2"

  // Scans every line, drops a trailing CR and compares the key lower-cased. The last match wins,
  // so when the file holds several header blocks the final response's value is returned; a missing
  // header gives an empty string.
  std::string header(const std::string& name) const {
    std::istringstream lines(headers);
    std::string line;
    std::string value;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string key = line.substr(0, colon);
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (key == name) value = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return value;
  }
};

// A file that is missing, for example a body curl never wrote, reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// popen runs the command through the shell and collects only its stdout. If popen fails the result
// is empty.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

class HostingServerTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Built once for the whole suite, so tests must not change shared files except their own.
  static void SetUpTestSuite() {
    base_ = fs::temp_directory_path() / ("hosting_server_" + std::to_string(getpid()));
    fs::remove_all(base_);
    root_ = base_ / "out";
    fs::create_directories(root_ / "api");
    fs::create_directories(root_ / "featurefiles" / "0" / "0");
    fs::create_directories(root_ / "with_index");
    fs::create_directories(root_ / "without_index");
    write(root_ / "api" / "features", R"({"data":[],"success":true})");
    write(root_ / "featurefiles" / "0" / "0" / "m.usda", "#usda 1.0\n");
    write(root_ / "featurefiles" / "0" / "0" / "m.obj", "v 0 0 0\n");
    write(root_ / "featurefiles" / "0" / "0" / "m.mtl", "newmtl m\n");
    write(root_ / "featurefiles" / "0" / "0" / "My Model.usda", "#usda 1.0\n# spaced\n");
    write(root_ / "with_index" / "index.html", "<p>hi</p>");
    write(base_ / "secret.txt", "outside");
    fs::create_symlink(base_ / "secret.txt", root_ / "link_out");
    // 8 << 20 is 8,388,608 bytes cycling a to z, so any slice can be checked against its position.
    std::string big(8 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    write(root_ / "featurefiles" / "0" / "0" / "big.usda", big);

    // Port 0 lets the system pick a free port, which is read back before the listener moves into
    // the server.
    platform::ListenSocket listener = platform::bind_tcp_listener({{platform::Ipv4Address{{127, 0, 0, 1}}, 0}});
    port_ = listener.local_port();
    // Allocated with new so the server outlives each test and is destroyed in TearDownTestSuite.
    server_ = new model_beacon::HostingServer(root_, std::move(listener), 4);
  }

  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    fs::remove_all(base_);
  }

  static void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  static std::string url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // One request through curl with the protocol option of the test parameter.
  static Response fetch(const std::string& options, const std::string& path,
                        const char* protocol = GetParam()) {
    // Both files have fixed names, so fetches must run one at a time. They are removed first so
    // that a failed curl cannot leave the previous response to be read.
    const fs::path head = base_ / "head.txt";
    const fs::path body = base_ / "body.bin";
    fs::remove(head);
    fs::remove(body);
    // --max-time bounds a hung request. -w prints the code and version to stdout, -D writes the
    // headers and -o the body.
    const std::string command = "curl -s --max-time 20 " + std::string(protocol) + " " + options +
                                " -D " + head.string() + " -o " + body.string() +
                                " -w '%{http_code} %{http_version}' '" + url(path) + "'";
    const std::string out = run(command);
    Response response;
    std::istringstream fields(out);
    // If curl fails to produce output, status stays 0 and version empty.
    fields >> response.status >> response.version;
    response.headers = read_file(head);
    response.body = read_file(body);
    return response;
  }

  static inline fs::path base_;
  static inline fs::path root_;
  static inline std::uint16_t port_ = 0;
  static inline model_beacon::HostingServer* server_ = nullptr;
};

TEST_P(HostingServerTest, ServesFilesWithTheirContentTypes) {
  struct Case {
    const char* path;
    const char* file;
    const char* type;
  };
  // The query is ignored and %20 is decoded to a space in the file name.
  const Case cases[] = {
      {"/api/features", "api/features", "application/json"},
      {"/api/features?ignored=1", "api/features", "application/json"},
      {"/featurefiles/0/0/m.usda", "featurefiles/0/0/m.usda", "model/vnd.usda"},
      {"/featurefiles/0/0/m.obj", "featurefiles/0/0/m.obj", "model/obj"},
      {"/featurefiles/0/0/m.mtl", "featurefiles/0/0/m.mtl", "model/mtl"},
      {"/featurefiles/0/0/My%20Model.usda", "featurefiles/0/0/My Model.usda", "model/vnd.usda"},
      {"/with_index", "with_index/index.html", "text/html"},
      {"/with_index/", "with_index/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    const Response response = fetch("", c.path);
    EXPECT_EQ(response.status, 200) << c.path;
    EXPECT_EQ(response.version, std::string(GetParam()) == "--http1.1" ? "1.1" : "2") << c.path;
    EXPECT_EQ(response.body, read_file(root_ / c.file)) << c.path;
    // Checked as a prefix so that a charset parameter after the type still passes.
    EXPECT_TRUE(response.header("content-type").starts_with(c.type))
        << c.path << ": " << response.header("content-type");
    EXPECT_EQ(response.header("server"), model_beacon::server_header_value()) << c.path;
  }
}

// Each request reads the file as it is now: a rewrite is served fresh, and removing the file gives
// 404.
TEST_P(HostingServerTest, ChangedFilesAreServedAnew) {
  const fs::path file = root_ / "featurefiles" / "0" / "0" / "changing.obj";
  write(file, "v 1 1 1\n");
  EXPECT_EQ(fetch("", "/featurefiles/0/0/changing.obj").body, "v 1 1 1\n");
  write(file, "v 2 2 2\nv 3 3 3\n");
  EXPECT_EQ(fetch("", "/featurefiles/0/0/changing.obj").body, "v 2 2 2\nv 3 3 3\n");
  fs::remove(file);
  EXPECT_EQ(fetch("", "/featurefiles/0/0/changing.obj").status, 404);
}

// HEAD reports the real content-length but sends no body.
TEST_P(HostingServerTest, HeadSendsHeadersOnly) {
  const Response response = fetch("-I", "/api/features");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("content-length"), std::to_string(fs::file_size(root_ / "api" / "features")));
  EXPECT_EQ(response.header("content-type"), "application/json");
  EXPECT_EQ(response.body.find("success"), std::string::npos);
}

// --path-as-is stops curl from normalizing "/../". 405 comes back even for missing or escaping
// paths, so the method is checked before the path.
TEST_P(HostingServerTest, OtherMethodsAreNotAllowed) {
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    for (const char* path : {"/api/features", "/missing", "/../etc/passwd"}) {
      const Response response = fetch(std::string("--path-as-is -X ") + method + " -d x", path);
      EXPECT_EQ(response.status, 405) << method << " " << path;
      EXPECT_EQ(response.header("allow"), "GET, HEAD") << method << " " << path;
      EXPECT_EQ(response.header("server"), model_beacon::server_header_value());
    }
  }
}

// Every path gets 404, and no body may contain "outside", the secret file's text.
TEST_P(HostingServerTest, EscapesAndMissingFilesAreNotFound) {
  for (const char* path :
       {"/../secret.txt", "/featurefiles/../api/features", "/%2e%2e/secret.txt", "/.%2E/secret.txt",
        "/featurefiles/%2e%2e/api/features", "/featurefiles%2f..%2fapi/features", "/api%00/features",
        "/api%5cfeatures", "/link_out", "/without_index", "/without_index/", "/", "/missing",
        "/api/features/", "/featurefiles/0/0/m.usda/x"}) {
    const Response response = fetch("--path-as-is", path);
    EXPECT_EQ(response.status, 404) << path;
    EXPECT_EQ(response.body.find("outside"), std::string::npos) << path;
    EXPECT_EQ(response.header("server"), model_beacon::server_header_value()) << path;
  }
}

// head closes the pipe after 100,000 bytes, cutting the download short. The next full download
// must still be complete and equal to the file.
TEST_P(HostingServerTest, AbortedDownloadDoesNotDisturbTheNextRequest) {
  const std::string aborted = run("curl -s --max-time 20 " + std::string(GetParam()) + " '" +
                                  url("/featurefiles/0/0/big.usda") + "' | head -c 100000 | wc -c");
  EXPECT_EQ(aborted, "100000\n");
  const Response response = fetch("", "/featurefiles/0/0/big.usda");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body.size(), fs::file_size(root_ / "featurefiles" / "0" / "0" / "big.usda"));
  EXPECT_EQ(response.body, read_file(root_ / "featurefiles" / "0" / "0" / "big.usda"));
}

TEST_P(HostingServerTest, RangesAreLimited) {
  const std::string path = "/featurefiles/0/0/big.usda";
  const std::string whole = read_file(root_ / "featurefiles" / "0" / "0" / "big.usda");
  const std::string size = std::to_string(whole.size());

  // A single range gives 206 with content-range "bytes 0-9/8388608".
  Response response = fetch("-r 0-9", path);
  EXPECT_EQ(response.status, 206);
  EXPECT_EQ(response.body, whole.substr(0, 10));
  EXPECT_EQ(response.header("content-range"), "bytes 0-9/" + size);

  response = fetch("-r -4", path);
  EXPECT_EQ(response.status, 206);
  EXPECT_EQ(response.body, whole.substr(whole.size() - 4));

  // Two ranges come back as a multipart body with one Content-Range per part.
  response = fetch("-r 0-1,4-5", path);
  EXPECT_EQ(response.status, 206);
  EXPECT_TRUE(response.header("content-type").starts_with("multipart/byteranges"))
      << response.header("content-type");
  EXPECT_NE(response.body.find("Content-Range: bytes 0-1/" + size), std::string::npos);
  EXPECT_NE(response.body.find("Content-Range: bytes 4-5/" + size), std::string::npos);

  // Overlapping, too many, or more than the file: the whole file, once.
  std::string copies = "0-";
  for (int i = 1; i < 100; ++i) copies += ",0-";
  // Each header here makes the plan WholeFile, so the reply is 200 with the file sent once.
  for (const std::string& ranges : {copies, std::string("0-0,2-2,4-4,6-6,8-8"), std::string("0-10,5-20")}) {
    response = fetch("-r " + ranges, path);
    EXPECT_EQ(response.status, 200) << ranges;
    EXPECT_EQ(response.body.size(), whole.size()) << ranges;
  }

  // 100,000,000 lies past the 8,388,608-byte file, so no range is left and the reply is 416.
  response = fetch("-r 100000000-", path);
  EXPECT_EQ(response.status, 416);
}

// Twenty-four transfers start at once, alternating the two paths. -w prints one code per line, so
// success is 24 lines of "200".
TEST_P(HostingServerTest, ParallelConnectionsAllSucceed) {
  std::string outputs, urls, expected;
  for (int i = 0; i < 24; ++i) {
    outputs += " -o /dev/null";
    urls += " '" + url(i % 2 ? "/api/features" : "/featurefiles/0/0/m.usda") + "'";
    expected += "200\n";
  }
  const std::string codes = run("curl -s --max-time 30 -Z --parallel-immediate --parallel-max 24 " +
                                std::string(GetParam()) + outputs + " -w '%{http_code}\\n'" + urls +
                                " 2>/dev/null");
  EXPECT_EQ(codes, expected);
}

INSTANTIATE_TEST_SUITE_P(Protocols, HostingServerTest,
                         ::testing::Values("--http1.1", "--http2-prior-knowledge"),
                         [](const auto& info) {
                           return std::string(info.param) == "--http1.1" ? "Http1" : "Http2";
                         });

// --http2 over plain HTTP starts as HTTP/1.1 and asks to upgrade; a reported version of 2 means
// the server accepted. The inner block destroys the server before its folder is removed.
TEST(HostingServerUpgrade, Http1UpgradesToHttp2OnRequest) {
  const fs::path base = fs::temp_directory_path() / ("hosting_upgrade_" + std::to_string(getpid()));
  fs::create_directories(base / "api");
  std::ofstream(base / "api" / "features", std::ios::binary) << "{}";
  platform::ListenSocket listener = platform::bind_tcp_listener({{platform::Ipv4Address{{127, 0, 0, 1}}, 0}});
  const std::uint16_t port = listener.local_port();
  {
    model_beacon::HostingServer server(base, std::move(listener), 2);
    const std::string out = run("curl -s --max-time 20 --http2 -o /dev/null -w '%{http_code} %{http_version}' "
                                "http://127.0.0.1:" + std::to_string(port) + "/api/features");
    EXPECT_EQ(out, "200 2");
  }
  fs::remove_all(base);
}

// -m 40 repeats the request 40 times over one HTTP/2 connection, and grep counts the lines
// reporting status 200.
TEST(HostingServerMultiplex, ManyStreamsOnOneHttp2Connection) {
  if (std::system("command -v nghttp >/dev/null 2>&1") != 0) GTEST_SKIP() << "nghttp is not installed";
  const fs::path base = fs::temp_directory_path() / ("hosting_multiplex_" + std::to_string(getpid()));
  fs::create_directories(base / "api");
  std::ofstream(base / "api" / "features", std::ios::binary) << R"({"data":[]})";
  platform::ListenSocket listener = platform::bind_tcp_listener({{platform::Ipv4Address{{127, 0, 0, 1}}, 0}});
  const std::uint16_t port = listener.local_port();
  {
    model_beacon::HostingServer server(base, std::move(listener), 2);
    const std::string out = run("timeout 20 nghttp -n -s -m 40 http://127.0.0.1:" + std::to_string(port) +
                                "/api/features | grep -c ' 200 '");
    EXPECT_EQ(out, "40\n");
  }
  fs::remove_all(base);
}

// Construction on a missing root throws an ErrorReport carrying the system's ENOENT message.
TEST(HostingServerStart, MissingRootIsReported) {
  platform::ListenSocket listener = platform::bind_tcp_listener({{platform::Ipv4Address{{127, 0, 0, 1}}, 0}});
  try {
    model_beacon::HostingServer server("/nonexistent/hosting/root", std::move(listener), 1);
    ADD_FAILURE() << "a server started on a missing folder";
  } catch (const platform::ErrorReport& report) {
    EXPECT_EQ(report.message(), "No such file or directory (os error 2)");
  }
}

// stop before any request ends the wait, and wait returns an optional without a value.
TEST(HostingServerStart, StopEndsWaitWithoutFailure) {
  const fs::path base = fs::temp_directory_path() / ("hosting_stop_" + std::to_string(getpid()));
  fs::create_directories(base);
  platform::ListenSocket listener = platform::bind_tcp_listener({{platform::Ipv4Address{{127, 0, 0, 1}}, 0}});
  model_beacon::HostingServer server(base, std::move(listener), 3);
  server.stop();
  EXPECT_FALSE(server.wait().has_value());
  fs::remove_all(base);
}

}  // namespace
