#include "input_walk.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "driver_error.hpp"
#include "platform/machine.hpp"
#include "platform/text.hpp"

namespace model_beacon {
namespace {

enum class EntryKind { Link, Folder, RegularFile, Other };

struct Entry {
  std::filesystem::path path;
  std::string name;  // the raw file name
  EntryKind kind = EntryKind::Other;
};

// One folder met by the walk, with its whole listing.
struct Listing {
  std::filesystem::path path;
  std::string name_text;  // empty for the input folder
  bool is_input = false;
  std::vector<Entry> entries;
};

EntryKind classify(const std::filesystem::file_status& status) {
  switch (status.type()) {
    case std::filesystem::file_type::symlink:
      return EntryKind::Link;
    case std::filesystem::file_type::directory:
      return EntryKind::Folder;
    case std::filesystem::file_type::regular:
      return EntryKind::RegularFile;
    default:
      return EntryKind::Other;
  }
}

// Reads a folder's entries whole, so no listing stays open while the walk
// goes deeper.
std::vector<Entry> read_listing(const std::filesystem::path& folder) {
  std::vector<Entry> entries;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) raise_fs_error(error);
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) raise_fs_error(error);
    // The entry's own attributes: a link is never followed.
    std::filesystem::file_status status = it->symlink_status(error);
    if (error) raise_fs_error(error);
    Entry entry;
    entry.path = it->path();
    entry.name = entry.path.filename().string();
    entry.kind = classify(status);
    entries.push_back(std::move(entry));
  }
  if (error) raise_fs_error(error);
  return entries;
}

bool is_output_folder(const std::filesystem::path& folder,
                      const std::filesystem::path& output_path) {
  std::error_code error;
  bool same = std::filesystem::equivalent(folder, output_path, error);
  return !error && same;
}

void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Carries out the steps of `plan` in order: prints its lines, keeps its
// folder records and hands each model file to model(file, result); then
// raises the walk's failure, if any.
template <class Model>
ConversionResult carry_out(const WalkPlan& plan, Model&& model) {
  ConversionResult result;
  for (const WalkStep& step : plan.steps) {
    if (const auto* text = std::get_if<std::string>(&step)) {
      print(*text);
    } else if (const auto* record = std::get_if<FeatureRecord>(&step)) {
      result.records.push_back(*record);
    } else {
      std::fflush(stdout);
      model(std::get<ModelFile>(step), result);
    }
  }
  std::fflush(stdout);
  if (plan.failure) std::rethrow_exception(plan.failure);
  return result;
}

}  // namespace

std::optional<std::string_view> file_extension(std::string_view file_name) {
  std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

WalkPlan plan_input_walk(const std::filesystem::path& input_path,
                         const std::filesystem::path& output_path) {
  std::vector<Listing> pending;
  pending.push_back(Listing{input_path, {}, true, read_listing(input_path)});
  WalkPlan plan;

  print("Starting conversion process ...\n");
  std::fflush(stdout);

  try {
    while (!pending.empty()) {
      Listing listing = std::move(pending.back());
      pending.pop_back();
      for (Entry& entry : listing.entries) {
        switch (entry.kind) {
          case EntryKind::Link:
            // Links are not followed.
            break;
          case EntryKind::Folder: {
            if (is_output_folder(entry.path, output_path)) break;
            Listing child{entry.path, platform::utf8_lossy(entry.name), false,
                          read_listing(entry.path)};
            plan.steps.emplace_back(
                make_folder_feature(child.name_text, listing.is_input, listing.name_text));
            pending.push_back(std::move(child));
            break;
          }
          case EntryKind::RegularFile:
          case EntryKind::Other: {
            // Only files inside sub-folders are converted.
            if (listing.is_input) break;
            std::optional<std::string_view> extension = file_extension(entry.name);
            if (!extension) {
              plan.steps.emplace_back("Can't identify file without extension: " +
                                      platform::utf8_lossy(entry.path.string()) + "\n");
              break;
            }
            // FIFOs, sockets and devices are not model files and are never opened.
            if (entry.kind != EntryKind::RegularFile) break;
            const ModelFormat* format = find_model_format(*extension);
            if (!format) break;
            plan.steps.emplace_back(ModelFile{listing.path, std::filesystem::path(entry.name),
                                              format, listing.name_text});
            break;
          }
        }
      }
    }
  } catch (...) {
    // The walk ends here; what it met before stays, and is carried out
    // before this failure is raised.
    plan.failure = std::current_exception();
  }
  return plan;
}

ConversionResult walk_input_tree(const std::filesystem::path& input_path,
                                 const std::filesystem::path& output_path,
                                 const ModelFileConverter& convert) {
  return carry_out(plan_input_walk(input_path, output_path),
                   [&](const ModelFile& file, ConversionResult& result) {
                     convert(file, result.records, result.geometry_count);
                   });
}

namespace {

// What converting a file may take at most, from its size: the geometry it
// reads and the text of the chunks in flight.
std::uint64_t conversion_memory(const ModelFile& file) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file.folder / file.file_name, error);
  constexpr std::uint64_t kFixed = std::uint64_t{16} << 20;
  if (error) return kFixed;
  return 2 * static_cast<std::uint64_t>(size) + kFixed;
}

// The memory the files being converted at once may take together: an
// eighth of the machine's, at least 256 MiB. A file that needs more than
// that on its own is converted alone.
std::uint64_t conversion_memory_budget() {
  return std::max<std::uint64_t>(platform::physical_memory() / 8, std::uint64_t{256} << 20);
}

// Admits conversions while their memory fits the budget; one at a time
// always fits.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}
  void acquire(std::uint64_t amount) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return in_use_ == 0 || in_use_ + amount <= limit_; });
    in_use_ += amount;
  }
  void release(std::uint64_t amount) {
    {
      const std::lock_guard lock(mutex_);
      in_use_ -= amount;
    }
    freed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t limit_;
  std::uint64_t in_use_ = 0;
};

// One model file of the walk and what became of it.
struct ModelJob {
  const ModelFile* file = nullptr;
  std::vector<orvex_parsers::GeometryInfo> objects;
  std::int64_t first_number = 0;
  std::exception_ptr failure;
};

}  // namespace

ConversionResult convert_input_tree(const std::filesystem::path& input_path,
                                    const std::filesystem::path& output_path,
                                    const std::filesystem::path& features_folder,
                                    TargetPlatform target_platform) {
  const WalkPlan plan = plan_input_walk(input_path, output_path);
  std::vector<ModelJob> jobs;
  for (const WalkStep& step : plan.steps) {
    if (const auto* file = std::get_if<ModelFile>(&step)) {
      jobs.emplace_back();
      jobs.back().file = file;
    }
  }

  // Every file is pre-scanned, all at once.
  tbb::parallel_for(std::size_t{0}, jobs.size(), [&](std::size_t i) {
    try {
      jobs[i].objects = scan_model_objects(*jobs[i].file);
    } catch (...) {
      jobs[i].failure = std::current_exception();
    }
  });

  // Numbers in walk order, up to the first file whose pre-scan failed.
  std::size_t convertible = jobs.size();
  std::int64_t counter = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].failure) {
      convertible = i;
      break;
    }
    jobs[i].first_number = counter;
    counter += static_cast<std::int64_t>(jobs[i].objects.size());
  }

  // Files are converted a few at a time, each thread taking the next file in
  // walk order as long as the memory budget admits it. Past a failed file
  // nothing new is started: its report is the run's.
  MemoryBudget budget(conversion_memory_budget());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first_failure{convertible};
  const auto lanes = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
  tbb::parallel_for(std::size_t{0}, std::min(lanes, convertible), [&](std::size_t) {
    for (std::size_t i = next++; i < convertible; i = next++) {
      if (i > first_failure.load()) break;
      ModelJob& job = jobs[i];
      if (job.objects.empty()) continue;
      const std::uint64_t memory = conversion_memory(*job.file);
      budget.acquire(memory);
      try {
        // The file's own parallel work runs on this thread and the idle
        // ones, never another file's conversion in the middle of it.
        tbb::this_task_arena::isolate([&] {
          write_model_objects(*job.file, job.objects, features_folder, target_platform,
                              job.first_number);
        });
      } catch (...) {
        job.failure = std::current_exception();
        std::size_t seen = first_failure.load();
        while (i < seen && !first_failure.compare_exchange_weak(seen, i)) {
        }
      }
      budget.release(memory);
    }
  });

  // The run's records and messages, in walk order, up to the first failure.
  std::size_t job = 0;
  return carry_out(plan, [&](const ModelFile&, ConversionResult& result) {
    const ModelJob& done = jobs[job++];
    if (done.failure) std::rethrow_exception(done.failure);
    append_geometry_records(*done.file, done.objects, done.first_number, result.records);
    result.geometry_count += static_cast<std::int64_t>(done.objects.size());
  });
}

}  // namespace model_beacon
