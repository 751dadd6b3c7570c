#pragma once
// A log file that rotates itself: before a write that would make the file larger than the size
// limit, the file is renamed to name-YYYY-MM-DDTHH-MM-SS.mmm.ext (UTC) and a new one is started
// with the old one's permissions. A background worker then deletes backups beyond the count and
// age limits and gzips the rest, so a log call never waits for compression.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "tools/logging/hooks/line_sink.hpp"

namespace logging {

struct RotatingFileOptions {
  std::string path;
  std::uint64_t max_size_bytes = 500ull * 1024 * 1024;
  int max_backups = 3;                                       // 0 keeps every backup
  std::chrono::hours max_age = std::chrono::hours(24 * 28);  // zero keeps backups of any age
  bool compress = true;
};

class RotatingFile final : public LineSink {
 public:
  explicit RotatingFile(RotatingFileOptions options);
  // Finishes requested maintenance and closes the file.
  ~RotatingFile() override;
  RotatingFile(const RotatingFile&) = delete;
  RotatingFile& operator=(const RotatingFile&) = delete;

  // Opens (or creates) the file on first use. A line longer than the size limit is refused.
  rt::Status WriteLine(std::string_view line) override;
  // Starts a new file now, whatever the size.
  rt::Status Rotate();
  // Blocks until the backup clean-up and compression requested so far have finished.
  void WaitForMaintenance();

  const RotatingFileOptions& options() const { return options_; }

 private:
  rt::Status OpenExistingOrNew(std::size_t write_len);
  rt::Status OpenNew();
  rt::Status RotateLocked();
  void CloseLocked();

  void RequestMaintenance();
  void MaintenanceLoop();
  void Maintain();

  const RotatingFileOptions options_;

  std::mutex mu_;  // file state; one write or rotation at a time
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::chrono::system_clock::time_point last_backup_stamp_{};

  std::mutex maintenance_mu_;
  std::condition_variable maintenance_cv_;
  std::uint64_t maintenance_requested_ = 0;
  std::uint64_t maintenance_done_ = 0;
  bool stopping_ = false;
  std::thread maintenance_thread_;
};

// The backup name of `path` for a rotation at `time`: dir/stem-2025-01-31T09-05-00.000.ext.
std::string BackupName(const std::string& path, std::chrono::system_clock::time_point time);

}  // namespace logging
