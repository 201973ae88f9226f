#pragma once
// Serving the output folder on the local network.

#include <cstdint>
#include <filesystem>

#include "hosting_server.hpp"

namespace model_beacon {

// Prints the hosting banner, the QR codes and the address list, then serves
// `output_path` read-only on 0.0.0.0:`port` until the process is stopped.
// Returns false, after printing the failure, when the server could not start
// (no network, an unusable port, a QR failure); returns true only if serving
// ended on its own.
// `timeouts` are the server's waits on its clients.
bool host_output_folder(const std::filesystem::path& output_path, std::int64_t port,
                        const HostingTimeouts& timeouts = {});

}  // namespace model_beacon
