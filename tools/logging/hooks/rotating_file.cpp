/*
 * Writes lines to one log file and rotates it by size: before a line would push the file past
 * max_size_bytes, the file is renamed to a timestamped backup and a new one is opened at the path.
 * mu_ guards the descriptor and the running size. A second lock, maintenance_mu_, guards the
 * request counters of a lazily started background thread that runs Maintain. Maintain prunes
 * backups by count and age and gzips the ones kept. Every opening of the file requests
 * maintenance, and the destructor stops that thread, after it finishes pending requests, before
 * closing the file.
 */
#include "tools/logging/hooks/rotating_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

#include "tools/logging/hooks/fd_sink.hpp"
#include "tools/logging/stderr_line.hpp"

namespace logging {
namespace {

// Only the shape of this pattern is used: ParseBackupTime demands the same length, a digit
// wherever the pattern has a digit, and the same character elsewhere.
constexpr std::string_view kTimeFormatExample = "2006-01-02T15-04-05.000";
constexpr std::string_view kGzSuffix = ".gz";

// Reads errno, so it must be called straight after the failing call, before anything else can
// change it.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Concatenating dir, stem and ext gives back the original path.
struct PathParts {
  std::string dir;   // with a trailing slash, or empty
  std::string stem;  // file name without the extension
  std::string ext;   // from the last dot of the file name, or empty
};

// Example: "logs/app.log" gives dir "logs/", stem "app" and ext ".log", while "app" gives stem
// "app" and no ext. Only the file name is searched for a dot, so a dot in a directory name is
// ignored.
PathParts SplitPath(const std::string& path) {
  PathParts parts;
  std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (slash != std::string::npos) parts.dir = path.substr(0, slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    parts.stem = name;
  } else {
    parts.stem = name.substr(0, dot);
    parts.ext = name.substr(dot);
  }
  return parts;
}

// Renders the time in UTC with milliseconds, in the shape ParseBackupTime reads back. Before the
// epoch the remainder is negative, so -1 ms becomes second -1 with 999 ms.
std::string FormatBackupTime(std::chrono::system_clock::time_point time) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  int millis = static_cast<int>(ms % 1000);
  if (millis < 0) millis += 1000, --secs;
  std::tm utc{};
  gmtime_r(&secs, &utc);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d-%02d-%02d.%03d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return buf;
}

// Reads the time of a backup name part; false when it is not in the backup format.
bool ParseBackupTime(std::string_view text, std::chrono::system_clock::time_point& out) {
  // Once the shape matches, fields are read from fixed positions, and timegm treats them as UTC,
  // matching FormatBackupTime.
  if (text.size() != kTimeFormatExample.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char want = kTimeFormatExample[i];
    bool digit = want >= '0' && want <= '9';
    if (digit ? !(text[i] >= '0' && text[i] <= '9') : text[i] != want) return false;
  }
  auto num = [&](std::size_t pos, std::size_t len) {
    int v = 0;
    for (std::size_t i = pos; i < pos + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  std::tm utc{};
  utc.tm_year = num(0, 4) - 1900;
  utc.tm_mon = num(5, 2) - 1;
  utc.tm_mday = num(8, 2);
  utc.tm_hour = num(11, 2);
  utc.tm_min = num(14, 2);
  utc.tm_sec = num(17, 2);
  out = std::chrono::system_clock::from_time_t(timegm(&utc)) + std::chrono::milliseconds(num(20, 3));
  return true;
}

bool Exists(const std::string& path) {
  struct stat st {};
  // Uses lstat, so a symbolic link counts as existing even if its target does not.
  return ::lstat(path.c_str(), &st) == 0;
}

// Creates every missing directory of `dir` with permissions 0755.
rt::Status MakeDirs(const std::string& dir) {
  // Tries mkdir on each prefix ending before a slash and on the whole string; starting at 1 skips
  // the empty prefix of an absolute path. For "logs/a/" it makes "logs", then "logs/a", and the
  // final call sees EEXIST, which is accepted.
  for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string prefix = dir.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0755) == 0) {
      ::chmod(prefix.c_str(), 0755);  // the umask must not narrow it
    } else if (errno != EEXIST) {
      return rt::Fail(SystemError("can't make directories for new logfile: mkdir " + prefix));
    }
  }
  return {};
}

// Gzips `src` into `src.gz` with `src`'s permissions and owner, then removes `src`.
rt::Status CompressFile(const std::string& src) {
  // The copy is written next to the source. On any failure the copy is removed and the source
  // kept; the source is deleted only after gzclose has finished the copy.
  std::string dst = src + std::string(kGzSuffix);
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return rt::Fail(SystemError("failed to open log file " + src));
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    ::close(in);
    return rt::Fail(SystemError("failed to stat log file " + src));
  }
  // Created with the source's permission bits; fchmod then sets them again, because the umask may
  // have narrowed the create mode.
  int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    ::close(in);
    return rt::Fail(SystemError("failed to open compressed log file " + dst));
  }
  ::fchmod(out, st.st_mode & 07777);
  if (::fchown(out, st.st_uid, st.st_gid) != 0) {
    // Only root can give files away; a file of our own keeps our owner anyway.
  }
  // Once gzdopen succeeds, gzclose closes out together with gz, so later paths close only in
  // themselves.
  gzFile gz = ::gzdopen(out, "wb");
  if (gz == nullptr) {
    ::close(in);
    ::close(out);
    ::unlink(dst.c_str());
    return rt::Fail("failed to start compression of " + src);
  }
  // Copies in 64 KiB chunks; a read returning 0 marks the end of the source.
  std::vector<char> buf(1 << 16);
  std::string failure;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = SystemError("failed to read log file " + src);
      break;
    }
    if (n == 0) break;
    // gzwrite reports how many input bytes it took; any count other than n is treated as a
    // failure.
    if (::gzwrite(gz, buf.data(), static_cast<unsigned>(n)) != static_cast<int>(n)) {
      failure = "failed to compress log file " + src;
      break;
    }
  }
  ::close(in);
  // gzclose flushes the remaining data, so it can still fail; its error is reported only when
  // nothing failed before.
  if (::gzclose(gz) != Z_OK && failure.empty()) failure = "failed to finish compressed log file " + dst;
  if (!failure.empty()) {
    ::unlink(dst.c_str());
    return rt::Fail(failure);
  }
  if (::unlink(src.c_str()) != 0) return rt::Fail(SystemError("failed to delete log file " + src));
  return {};
}

// A file found by Maintain: its name as listed in the directory, plain or .gz, and the time parsed
// from that name.
struct Backup {
  std::chrono::system_clock::time_point time;
  std::string name;
};

}  // namespace

// Inserts a dash and the stamp between stem and extension, so "logs/app.log" becomes
// "logs/app-<stamp>.log"; Maintain matches such names by the stem-dash prefix and the extension.
std::string BackupName(const std::string& path, std::chrono::system_clock::time_point time) {
  PathParts parts = SplitPath(path);
  return parts.dir + parts.stem + "-" + FormatBackupTime(time) + parts.ext;
}

RotatingFile::RotatingFile(RotatingFileOptions options) : options_(std::move(options)) {}

// Stops maintenance before closing the file. MaintenanceLoop still runs any pending request before
// it exits, so the join can wait for one last Maintain.
RotatingFile::~RotatingFile() {
  {
    std::lock_guard lock(maintenance_mu_);
    stopping_ = true;
  }
  maintenance_cv_.notify_all();
  if (maintenance_thread_.joinable()) maintenance_thread_.join();
  std::lock_guard lock(mu_);
  CloseLocked();
}

rt::Status RotatingFile::WriteLine(std::string_view line) {
  std::lock_guard lock(mu_);
  // A line longer than the limit would not fit even in an empty file, so it is refused; a line
  // exactly at the limit is accepted.
  if (line.size() > options_.max_size_bytes) {
    return rt::Fail("write length " + std::to_string(line.size()) + " exceeds maximum file size " +
                    std::to_string(options_.max_size_bytes));
  }
  // The file is opened lazily on the first write, or again after a failed rotation left fd_ at -1.
  if (fd_ < 0) {
    if (auto st = OpenExistingOrNew(line.size()); !st) return st;
  }
  // Example: limit 100, size 90 and a 20-byte line give 110, which exceeds 100, so the file is
  // rotated and the line becomes the first 20 bytes of the new file.
  if (size_ + line.size() > options_.max_size_bytes) {
    if (auto st = RotateLocked(); !st) return st;
  }
  rt::Status written = WriteAll(fd_, line, options_.path);
  // A partial write still grew the file; count it as written so the size limit holds.
  size_ += line.size();
  return written;
}

rt::Status RotatingFile::Rotate() {
  std::lock_guard lock(mu_);
  return RotateLocked();
}

// Caller holds mu_. If OpenNew fails, fd_ stays -1 and the next WriteLine reopens through
// OpenExistingOrNew.
rt::Status RotatingFile::RotateLocked() {
  CloseLocked();
  if (auto st = OpenNew(); !st) return st;
  RequestMaintenance();
  return {};
}

void RotatingFile::CloseLocked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Requests maintenance first, so backups left by earlier runs are pruned when the file is first
// opened. A missing file is simply created, and an existing one is rotated if this write would
// take it past the limit.
rt::Status RotatingFile::OpenExistingOrNew(std::size_t write_len) {
  RequestMaintenance();
  struct stat st {};
  if (::stat(options_.path.c_str(), &st) != 0) {
    if (errno == ENOENT) return OpenNew();
    return rt::Fail(SystemError("error getting log file info: stat " + options_.path));
  }
  if (static_cast<std::uint64_t>(st.st_size) + write_len > options_.max_size_bytes) return RotateLocked();
  int fd = ::open(options_.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  // A file we cannot append to is moved aside as a backup and a new one started.
  if (fd < 0) return OpenNew();
  fd_ = fd;
  // Appending resumes with the file's current size as the starting count.
  size_ = static_cast<std::uint64_t>(st.st_size);
  return {};
}

// Caller holds mu_. Moves any existing file aside under a fresh backup name and gives the new file
// its permissions and owner; a first file gets 0600.
rt::Status RotatingFile::OpenNew() {
  PathParts parts = SplitPath(options_.path);
  if (!parts.dir.empty()) {
    if (auto st = MakeDirs(parts.dir); !st) return st;
  }
  mode_t mode = 0600;
  struct stat old {};
  bool replacing = ::stat(options_.path.c_str(), &old) == 0;
  if (replacing) {
    mode = old.st_mode & 07777;
    // Two rotations within one millisecond must not overwrite each other's backup.
    // Stamps only ever grow: the pruning of old backups may already have removed an earlier
    // name of this millisecond, and a reused name would sort the newest backup as the oldest.
    std::chrono::system_clock::time_point when =
        std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    // Example: if the last stamp ends in .123 and now floors to .123, this backup gets .124; names
    // already taken on disk, plain or gzipped, push it further.
    if (when <= last_backup_stamp_) when = last_backup_stamp_ + std::chrono::milliseconds(1);
    std::string backup = BackupName(options_.path, when);
    while (Exists(backup) || Exists(backup + std::string(kGzSuffix))) {
      when += std::chrono::milliseconds(1);
      backup = BackupName(options_.path, when);
    }
    last_backup_stamp_ = when;
    if (::rename(options_.path.c_str(), backup.c_str()) != 0) {
      return rt::Fail(SystemError("can't rename log file " + options_.path + " to " + backup));
    }
  }
  // O_TRUNC empties anything still at the path, so size_ can start at 0.
  int fd = ::open(options_.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return rt::Fail(SystemError("can't open new logfile " + options_.path));
  ::fchmod(fd, mode);  // exact permissions whatever the umask
  if (replacing && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Only root can hand the file to another owner.
  }
  fd_ = fd;
  size_ = 0;
  return {};
}

// Counts one more request and starts the thread on first use. Maintain never takes mu_, so callers
// may hold mu_ here.
void RotatingFile::RequestMaintenance() {
  std::lock_guard lock(maintenance_mu_);
  ++maintenance_requested_;
  if (!maintenance_thread_.joinable()) maintenance_thread_ = std::thread([this] { MaintenanceLoop(); });
  maintenance_cv_.notify_all();
}

// Waits for every request made before this call; with none made it returns at once, because both
// counters are 0.
void RotatingFile::WaitForMaintenance() {
  std::unique_lock lock(maintenance_mu_);
  std::uint64_t target = maintenance_requested_;
  maintenance_cv_.wait(lock, [&] { return maintenance_done_ >= target; });
}

// Requests are merged: target takes the count seen before Maintain runs, so any number of earlier
// requests costs one run. A request arriving during the run leaves done below requested and
// triggers another run.
void RotatingFile::MaintenanceLoop() {
  std::unique_lock lock(maintenance_mu_);
  for (;;) {
    maintenance_cv_.wait(lock, [&] { return stopping_ || maintenance_done_ < maintenance_requested_; });
    if (maintenance_done_ >= maintenance_requested_) return;  // stopping with nothing left
    std::uint64_t target = maintenance_requested_;
    lock.unlock();
    Maintain();
    lock.lock();
    maintenance_done_ = target;
    maintenance_cv_.notify_all();
  }
}

void RotatingFile::Maintain() {
  // With no count, age or compression set there is nothing to do, so the directory is not even
  // read.
  if (options_.max_backups == 0 && options_.max_age.count() == 0 && !options_.compress) return;
  PathParts parts = SplitPath(options_.path);
  // A bare file name is listed from "."; unlink and compression use parts.dir + name, which is
  // then the same relative name.
  std::string dir = parts.dir.empty() ? "." : parts.dir;
  std::string prefix = parts.stem + "-";

  std::vector<Backup> backups;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* entry = ::readdir(d)) {
      std::string_view name = entry->d_name;
      // Only names of the form stem, dash, stamp, extension, optionally followed by .gz, are
      // taken. The live file has no dash after its stem, and a name whose middle is not a valid
      // stamp is skipped.
      if (!name.starts_with(prefix)) continue;
      std::string_view rest = name.substr(prefix.size());
      if (rest.ends_with(kGzSuffix)) rest.remove_suffix(kGzSuffix.size());
      if (!rest.ends_with(parts.ext)) continue;
      rest.remove_suffix(parts.ext.size());
      Backup backup;
      if (!ParseBackupTime(rest, backup.time)) continue;
      backup.name = std::string(name);
      backups.push_back(std::move(backup));
    }
    ::closedir(d);
  }
  // Newest first; for equal times the longer .gz name sorts before the plain one.
  std::sort(backups.begin(), backups.end(),
            [](const Backup& a, const Backup& b) { return a.time != b.time ? a.time > b.time : a.name > b.name; });

  std::vector<std::string> remove;
  std::vector<Backup> kept;
  // A backup and its compressed copy (left by an interrupted compression) count once.
  std::set<std::string> counted;
  for (Backup& b : backups) {
    std::string base = b.name.ends_with(kGzSuffix) ? b.name.substr(0, b.name.size() - kGzSuffix.size()) : b.name;
    counted.insert(base);
    // Example: with max_backups 2 and A, A.gz, B, C listed newest first, the count of distinct
    // bases goes 1, 1, 2, 3, so only C is removed.
    if (options_.max_backups > 0 && counted.size() > static_cast<std::size_t>(options_.max_backups)) {
      remove.push_back(b.name);
    } else {
      kept.push_back(std::move(b));
    }
  }
  // Age is checked only among the backups kept by the count; a max_age of zero turns it off.
  if (options_.max_age.count() > 0) {
    auto cutoff = std::chrono::system_clock::now() - options_.max_age;
    std::erase_if(kept, [&](const Backup& b) {
      if (b.time >= cutoff) return false;
      remove.push_back(b.name);
      return true;
    });
  }

  std::string failures;
  auto note = [&](const std::string& text) { failures += (failures.empty() ? "" : "; ") + text; };
  for (const std::string& name : remove) {
    // ENOENT is not a failure, because the file is already gone.
    if (::unlink((parts.dir + name).c_str()) != 0 && errno != ENOENT) note(SystemError("remove " + parts.dir + name));
  }
  if (options_.compress) {
    for (const Backup& b : kept) {
      // A plain backup whose .gz copy was also kept is compressed again, and the copy, opened with
      // O_TRUNC, replaces the leftover one.
      if (b.name.ends_with(kGzSuffix)) continue;
      if (auto st = CompressFile(parts.dir + b.name); !st) note(st.error().Message());
    }
  }
  if (!failures.empty()) {
    // The logger cannot log about itself; standard error is the one place left.
    WriteStderrLine("log file maintenance failed: " + failures + "\n");
  }
}

}  // namespace logging
