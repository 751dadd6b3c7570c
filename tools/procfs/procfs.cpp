/*
 * Reads whole /proc files, splits their text at blanks and parses numbers strictly. ParseStat
 * picks fields counted from the last closing parenthesis of a stat line, and KeyedNumber takes the
 * value on the line that begins with a key. Failures carry the path and, for system calls, the
 * errno text; the clock tick and the page size are asked of sysconf once and then cached.
 */
#include "tools/procfs/procfs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

namespace procfs {
namespace {

rt::Error SystemError(const std::string& what, int err) { return rt::Error::New(what + ": " + std::strerror(err)); }

// True only if the whole text is one number that fits T: empty text, trailing characters such as
// 1x0, a minus sign on an unsigned type, or overflow all fail.
template <class T>
bool ParseNumber(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Runs of spaces, tabs and newlines separate fields, so leading, trailing and repeated blanks give
// no empty field.
std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\n' && text[i] != '\t') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// The number after `key` on the line that starts with it ("MemTotal:", "btime").
rt::Result<std::uint64_t> KeyedNumber(const std::string& path, std::string_view key) {
  auto text = ReadFile(path);
  if (!text) return rt::Fail(text.error());
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (!line.starts_with(key)) continue;
    auto fields = Fields(line.substr(key.size()));
    std::uint64_t v = 0;
    // The first line that starts with the key decides: if its number is missing or malformed, the
    // search stops with the error below.
    if (fields.empty() || !ParseNumber(fields[0], v)) break;
    return v;
  }
  return rt::Fail("procfs: no " + std::string(key) + " in " + path);
}

}  // namespace

rt::Result<std::string> ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return rt::Fail(SystemError("open " + path, errno));
  std::string out;
  char buf[4096];
  // A /proc file reports size 0, so reading goes on until read returns 0 at end of file.
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // errno is saved before close, which could overwrite it.
    const int err = errno;
    ::close(fd);
    if (n < 0) return rt::Fail(SystemError("read " + path, err));
    return out;
  }
}

rt::Result<Stat> ParseStat(std::string_view text) {
  // The last ')' ends the command name, which may itself hold parentheses.
  const auto close = text.rfind(')');
  if (close == std::string_view::npos) return rt::Fail("procfs: malformed stat line");
  // Counted from the field after the command name (the state, field 3 of proc(5)).
  const auto f = Fields(text.substr(close + 1));
  // Field n of proc(5) is f[n - 3], so field 14 is f[11]; a field past the end reads as empty and
  // so fails to parse.
  auto field = [&f](std::size_t number) { return number - 3 < f.size() ? f[number - 3] : std::string_view{}; };
  Stat s;
  const bool ok = ParseNumber(field(14), s.utime_ticks) && ParseNumber(field(15), s.stime_ticks) &&
                  ParseNumber(field(20), s.num_threads) && ParseNumber(field(22), s.start_ticks) &&
                  ParseNumber(field(23), s.vsize_bytes) && ParseNumber(field(24), s.rss_pages);
  if (!ok) return rt::Fail("procfs: malformed stat line");
  // Kernels before 2.6.18 end the line earlier.
  if (f.size() > 42 - 3 && !ParseNumber(field(42), s.blkio_ticks)) return rt::Fail("procfs: malformed stat line");
  return s;
}

rt::Result<Stat> ReadStat(pid_t pid) {
  auto text = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return rt::Fail(text.error());
  return ParseStat(*text);
}

rt::Result<Stat> ReadSelfStat() {
  auto text = ReadFile("/proc/self/stat");
  if (!text) return rt::Fail(text.error());
  return ParseStat(*text);
}

rt::Result<std::uint64_t> ResidentBytes(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/statm";
  auto text = ReadFile(path);
  if (!text) return rt::Fail(text.error());
  const auto f = Fields(*text);
  std::uint64_t pages = 0;
  if (f.size() < 2 || !ParseNumber(f[1], pages)) return rt::Fail("procfs: malformed " + path);
  // The second statm field counts resident pages: 250 pages at 4096 bytes give 1,024,000 bytes.
  return pages * static_cast<std::uint64_t>(PageSizeBytes());
}

rt::Result<std::uint64_t> CountSelfOpenFds() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return rt::Fail(SystemError("open /proc/self/fd", errno));
  // The descriptor used for the listing appears in the directory itself, so its number is skipped
  // along with the dot entries.
  const std::string own = std::to_string(::dirfd(dir));
  std::uint64_t count = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.' || own == e->d_name) continue;
    ++count;
  }
  ::closedir(dir);
  return count;
}

rt::Result<std::uint64_t> MemTotalBytes() {
  auto kib = KeyedNumber("/proc/meminfo", "MemTotal:");
  if (!kib) return rt::Fail(kib.error());
  return *kib * 1024;
}

rt::Result<std::uint64_t> BootTimeSeconds() { return KeyedNumber("/proc/stat", "btime"); }

rt::Status ProcessExists(pid_t pid) {
  struct stat st {};
  const std::string path = "/proc/" + std::to_string(pid);
  if (::stat(path.c_str(), &st) != 0) return rt::Fail(SystemError("stat " + path, errno));
  return {};
}

std::int64_t ClockTicksPerSecond() {
  static const std::int64_t ticks = [] {
    const long t = ::sysconf(_SC_CLK_TCK);
    // Set once, on the first call; if sysconf fails, 100 is assumed.
    return t > 0 ? t : 100;
  }();
  return ticks;
}

std::int64_t PageSizeBytes() {
  static const std::int64_t size = [] {
    const long s = ::sysconf(_SC_PAGESIZE);
    return s > 0 ? s : 4096;
  }();
  return size;
}

}  // namespace procfs
