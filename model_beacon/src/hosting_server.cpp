#include "hosting_server.hpp"

#include <h2o.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "hosting_guard.hpp"
#include "hosting_ranges.hpp"
#include "platform/error_report.hpp"
#include "platform/open_file_limit.hpp"
#include "version.hpp"

namespace model_beacon {

std::string server_header_value() { return std::string("model_beacon/") + kVersion; }

namespace {

struct Worker;

// What every event loop shares; read-only once the loops run.
struct Shared {
  std::filesystem::path root;  // canonical
  std::string server_name;
  h2o_globalconf_t config{};
  h2o_pathconf_t feature_index_pathconf{};  // holds the api/features handler, not routed
  h2o_handler_t* feature_index_handler = nullptr;
  h2o_mimemap_t* mimemap = nullptr;
  h2o_mimemap_t* json_mimemap = nullptr;
};

// Runs before the file handler of the root path. Answers 405 and 404 itself;
// otherwise points the request at the checked file and lets the file handler
// (or, for api/features, its own JSON file handler) send it.
struct GuardHandler {
  h2o_handler_t super;
  const Shared* shared;
};

void send_not_found(h2o_req_t* req) { h2o_send_error_404(req, "File Not Found", "not found", 0); }

// A Range header that asks for too many, overlapping or too many bytes is
// dropped, so that the file handler answers with the whole file.
void limit_ranges(h2o_req_t* req, const Shared& shared, const GuardTarget& target) {
  const ssize_t index = h2o_find_header(&req->headers, H2O_TOKEN_RANGE, -1);
  if (index < 0) return;
  const h2o_iovec_t value = req->headers.entries[index].value;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(shared.root.native() + target.path, error);
  if (error) return;
  const bool keep = h2o_find_header(&req->headers, H2O_TOKEN_RANGE, index) < 0 &&
                    plan_byte_ranges(std::string_view(value.base, value.len), size).kind !=
                        RangePlan::Kind::WholeFile;
  if (keep) return;
  for (ssize_t at; (at = h2o_find_header(&req->headers, H2O_TOKEN_RANGE, -1)) >= 0;) {
    h2o_delete_header(&req->headers, at);
  }
}

int on_guard_request(h2o_handler_t* handler, h2o_req_t* req) {
  const Shared& shared = *reinterpret_cast<GuardHandler*>(handler)->shared;

  if (!is_allowed_method(std::string_view(req->method.base, req->method.len))) {
    h2o_add_header(&req->pool, &req->res.headers, H2O_TOKEN_ALLOW, nullptr, H2O_STRLIT("GET, HEAD"));
    h2o_send_error_405(req, "Method Not Allowed", "method not allowed", H2O_SEND_ERROR_KEEP_HEADERS);
    return 0;
  }

  // The raw path: the normalized one has already folded ".." segments away.
  const std::optional<std::string> decoded = decode_request_path(std::string_view(req->path.base, req->path.len));
  if (!decoded) {
    send_not_found(req);
    return 0;
  }
  const std::optional<GuardTarget> target = resolve_guard_target(shared.root, *decoded);
  if (!target) {
    send_not_found(req);
    return 0;
  }

  limit_ranges(req, shared, *target);
  if (target->is_feature_index) {
    if (shared.feature_index_handler->on_req(shared.feature_index_handler, req) != 0) send_not_found(req);
    return 0;
  }
  req->path_normalized = h2o_strdup(&req->pool, target->path.data(), target->path.size());
  req->norm_indexes = nullptr;
  return -1;
}

struct Worker {
  Shared* shared = nullptr;
  int listen_fd = -1;  // a duplicate of the shared listener, owned by the loop's socket
  h2o_evloop_t* loop = nullptr;
  h2o_context_t context{};
  h2o_accept_ctx_t accept_ctx{};
  h2o_socket_t* listener = nullptr;
  h2o_multithread_queue_t* queue = nullptr;
  h2o_multithread_receiver_t receiver{};
  std::size_t open_connections = 0;  // touched by the loop's thread only
  std::atomic<bool> stopping{false};
  bool accepting_messages = false;  // guarded by Impl::mutex
  std::thread thread;
};

void on_connection_closed(void* data) { --static_cast<Worker*>(data)->open_connections; }

void on_accept(h2o_socket_t* listener, const char* error) {
  if (error != nullptr) return;
  auto* worker = static_cast<Worker*>(listener->data);
  // Several loops watch the same listener; whoever is first takes the
  // connection, the others find nothing to accept.
  for (int i = 0; i < 16; ++i) {
    h2o_socket_t* socket = h2o_evloop_socket_accept(listener);
    if (socket == nullptr) return;
    ++worker->open_connections;
    socket->on_close.cb = on_connection_closed;
    socket->on_close.data = worker;
    h2o_accept(&worker->accept_ctx, socket);
  }
}

// Messages only wake the loop; the stop flag says what to do.
void on_wake(h2o_multithread_receiver_t*, h2o_linklist_t*) {}

}  // namespace

struct HostingServer::Impl {
  Shared shared;
  std::vector<std::unique_ptr<Worker>> workers;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t started = 0;
  std::size_t finished = 0;
  std::optional<std::string> failure;
  bool stopped = false;

  void run(Worker& worker);
  void release_config();
};

void HostingServer::Impl::run(Worker& worker) {
  worker.loop = h2o_evloop_create();
  h2o_context_init(&worker.context, worker.loop, &shared.config);
  worker.accept_ctx.ctx = &worker.context;
  worker.accept_ctx.hosts = shared.config.hosts;
  worker.queue = h2o_multithread_create_queue(worker.loop);
  h2o_multithread_register_receiver(worker.queue, &worker.receiver, on_wake);
  worker.listener = h2o_evloop_socket_create(worker.loop, worker.listen_fd, H2O_SOCKET_FLAG_DONT_READ);
  worker.listener->data = &worker;
  h2o_socket_read_start(worker.listener, on_accept);
  {
    std::lock_guard lock(mutex);
    worker.accepting_messages = true;
    ++started;
  }
  changed.notify_all();

  std::optional<std::string> loop_failure;
  while (!worker.stopping.load()) {
    if (h2o_evloop_run(worker.loop, INT32_MAX) != 0) {
      // A stop and continue of the process (a debugger, Ctrl+Z and fg)
      // interrupts the wait; the loop simply waits again.
      if (errno == EINTR) continue;
      loop_failure = platform::os_error_message(errno);
      break;
    }
  }

  // Stop accepting and give open connections a moment to end.
  h2o_socket_read_stop(worker.listener);
  h2o_socket_close(worker.listener);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (worker.open_connections != 0 && std::chrono::steady_clock::now() < deadline) {
    if (h2o_evloop_run(worker.loop, 50) != 0 && errno != EINTR) break;
  }
  {
    std::lock_guard lock(mutex);
    worker.accepting_messages = false;
    h2o_multithread_unregister_receiver(worker.queue, &worker.receiver);
  }
  h2o_multithread_destroy_queue(worker.queue);
  if (worker.open_connections == 0) {
    h2o_context_dispose(&worker.context);
    h2o_evloop_destroy(worker.loop);
  }
  // Otherwise a connection outlived the stop; its loop stays allocated so
  // that nothing it still points at goes away.

  {
    std::lock_guard lock(mutex);
    if (loop_failure && !failure) failure = std::move(loop_failure);
    ++finished;
  }
  changed.notify_all();
}

HostingServer::HostingServer(const std::filesystem::path& root, platform::ListenSocket listener,
                             unsigned threads)
    : impl_(std::make_unique<Impl>()) {
  Shared& shared = impl_->shared;
  std::error_code error;
  shared.root = std::filesystem::canonical(std::filesystem::path(".") / root, error);
  if (error) throw platform::ErrorReport(platform::os_error_message(error.value()));
  // Every loop watches its own duplicate of the listener and closes it.
  const unsigned count = threads == 0 ? 1 : threads;
  std::vector<int> listen_fds;
  for (unsigned i = 0; i < count; ++i) {
    const int fd = ::fcntl(listener.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      const int dup_error = errno;
      for (int open_fd : listen_fds) ::close(open_fd);
      throw platform::ErrorReport(platform::os_error_message(dup_error));
    }
    listen_fds.push_back(fd);
  }
  platform::ignore_broken_pipe_signal();
  platform::raise_open_file_limit();  // a client that drops a download must not end the process
  shared.server_name = server_header_value();

  h2o_config_init(&shared.config);
  shared.config.server_name = h2o_iovec_init(shared.server_name.data(), shared.server_name.size());
  shared.config.filecache.capacity = 0;  // every request opens and reads the file anew
  shared.config.http1.upgrade_to_http2 = 1;

  shared.mimemap = h2o_mimemap_create();
  h2o_mimemap_define_mimetype(shared.mimemap, "usda", "model/vnd.usda", nullptr);
  h2o_mimemap_define_mimetype(shared.mimemap, "obj", "model/obj", nullptr);
  h2o_mimemap_define_mimetype(shared.mimemap, "mtl", "model/mtl", nullptr);
  shared.json_mimemap = h2o_mimemap_create();
  h2o_mimemap_set_default_type(shared.json_mimemap, "application/json", nullptr);

  h2o_hostconf_t* host = h2o_config_register_host(&shared.config, h2o_iovec_init(H2O_STRLIT("default")), 65535);
  h2o_pathconf_t* pathconf = h2o_config_register_path(host, "/", 0);
  auto* guard = reinterpret_cast<GuardHandler*>(h2o_create_handler(pathconf, sizeof(GuardHandler)));
  guard->super.on_req = on_guard_request;
  guard->shared = &shared;
  const char* index_files[] = {"index.html", nullptr};
  h2o_file_register(pathconf, shared.root.c_str(), index_files, shared.mimemap, 0);

  h2o_config_init_pathconf(&shared.feature_index_pathconf, &shared.config, "/api/features", shared.json_mimemap);
  const std::string feature_index = (shared.root / "api" / "features").string();
  shared.feature_index_handler =
      h2o_file_register_file(&shared.feature_index_pathconf, feature_index.c_str(),
                             h2o_mimemap_get_default_type(shared.json_mimemap), 0);

  for (int fd : listen_fds) {
    auto worker = std::make_unique<Worker>();
    worker->shared = &shared;
    worker->listen_fd = fd;
    impl_->workers.push_back(std::move(worker));
  }
  try {
    for (auto& worker : impl_->workers) {
      worker->thread = std::thread([impl = impl_.get(), raw = worker.get()] { impl->run(*raw); });
    }
  } catch (const std::system_error& failure) {
    // The loops that started end again; the others never took their listener.
    stop();
    for (auto& worker : impl_->workers) {
      if (!worker->thread.joinable() && worker->loop == nullptr) ::close(worker->listen_fd);
    }
    impl_->release_config();
    throw platform::ErrorReport(failure.what());
  }
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait(lock, [&] { return impl_->started == impl_->workers.size(); });
}

void HostingServer::Impl::release_config() {
  h2o_config_dispose_pathconf(&shared.feature_index_pathconf);
  h2o_config_dispose(&shared.config);
  h2o_mem_release_shared(shared.mimemap);
  h2o_mem_release_shared(shared.json_mimemap);
}

HostingServer::~HostingServer() {
  stop();
  impl_->release_config();
}

std::optional<std::string> HostingServer::wait() {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait(lock, [&] { return impl_->stopped || impl_->failure || impl_->finished != 0; });
  return impl_->failure;
}

void HostingServer::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& worker : impl_->workers) {
      worker->stopping.store(true);
      if (worker->accepting_messages) h2o_multithread_send_message(&worker->receiver, nullptr);
    }
    impl_->stopped = true;
  }
  impl_->changed.notify_all();
  for (auto& worker : impl_->workers) {
    if (worker->thread.joinable()) worker->thread.join();
  }
}

}  // namespace model_beacon
