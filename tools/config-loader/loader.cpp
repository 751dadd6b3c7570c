/*
 * Reads and parses the file at the path in the format FormatOfPath gives. It then gives each field
 * the environment variable named from prefix and key when that is set, otherwise the file's value
 * at the key, converting it into the field's target. A file that fails to read or parse is only
 * logged, while conversion errors of all fields are joined into one returned error. The default
 * environment lookup and stderr log hook live here too, and Marshal forwards to Dump.
 */
#include "tools/config-loader/loader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "tools/ascii/ascii.hpp"
#include "tools/config-loader/convert.hpp"
#include "tools/config-loader/error_texts.hpp"
#include "tools/config-loader/formats.hpp"
#include "tools/config-loader/text.hpp"
#include "tools/logging/formatters/quote.hpp"
#include "tools/logging/stderr_line.hpp"

namespace config_loader {
namespace {

// Gives the strerror text with its first letter lowered, as in open x: no such file or directory.
std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = ascii::ToLower(text[0]);
  return text;
}

// Reads the whole file in 8 KiB chunks, retrying reads cut short by a signal. The descriptor is
// closed on every return after a successful open.
rt::Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return rt::Fail(Str("open ", path, ": ", ErrnoText(errno)));
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return rt::Fail(Str("read ", path, ": ", ErrnoText(err)));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

rt::Result<Object> ReadConfigFile(const std::string& path) {
  std::string format = FormatOfPath(path);
  // The file is not opened, so an unsupported extension gives the same error whether or not the
  // file exists.
  if (!IsSupportedFormat(format)) return ParseConfig(format, {});  // the "Unsupported Config Type" error
  auto text = ReadFile(path);
  if (!text) return rt::Fail(text.error());
  return ParseConfig(format, *text);
}

// Converts one value by the type the field's target points at, passing the bit width as sizeof
// times 8 (32 for std::int32_t). Seconds are read as a signed 64-bit number and then bounded to
// plus or minus kMaxDurationSeconds.
rt::Status Assign(const Field& field, const Value& v) {
  return std::visit(
      [&](auto target) -> rt::Status {
        if constexpr (std::is_same_v<decltype(target), Seconds>) {
          auto r = ToSigned(v, field.key, 64);
          if (!r) return rt::Fail(r.error());
          if (*r > kMaxDurationSeconds || *r < -kMaxDurationSeconds) {
            return rt::Fail(Str("cannot parse '", field.key, "' as seconds: parsing \"", *r,
                                "\": value out of range (at most ", kMaxDurationSeconds, ")"));
          }
          *target.value = *r;
          return {};
        } else {
          using T = std::remove_pointer_t<decltype(target)>;
          if constexpr (std::is_same_v<T, std::string>) {
            auto r = ToText(v, field.key);
            if (!r) return rt::Fail(r.error());
            *target = std::move(*r);
          } else if constexpr (std::is_same_v<T, bool>) {
            auto r = ToBoolean(v, field.key);
            if (!r) return rt::Fail(r.error());
            *target = *r;
          } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) {
            auto r = ToSigned(v, field.key, static_cast<int>(sizeof(T) * 8));
            if (!r) return rt::Fail(r.error());
            *target = static_cast<T>(*r);
          } else if constexpr (std::is_same_v<T, std::atomic<std::uint64_t>>) {
            auto r = ToUnsigned(v, field.key, 64);
            if (!r) return rt::Fail(r.error());
            target->store(*r);
          } else {
            auto r = ToUnsigned(v, field.key, static_cast<int>(sizeof(T) * 8));
            if (!r) return rt::Fail(r.error());
            *target = static_cast<T>(*r);
          }
          return {};
        }
      },
      field.target);
}

}  // namespace

std::optional<std::string> LookupProcessEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

void LogToStderr(LogLevel level, std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char time[32];
  std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string line = Str("time=\"", time, "\" level=", level == LogLevel::Error ? "error" : "info",
                         " msg=", logging::Quote(message), "\n");
  logging::WriteStderrLine(line);
}

// Prefix app and key http.port give APP_HTTP_PORT.
std::string EnvVarName(std::string_view prefix, std::string_view key) {
  std::string name = ascii::ToUpper(prefix);
  name += '_';
  for (char c : ascii::ToUpper(key)) name += c == '.' ? '_' : c;
  return name;
}

rt::Status ConfigEmbedding::Init(std::string path, std::vector<Field> fields, std::string prefix, LoadOptions options) {
  // Callers may leave either hook empty, and the process environment and LogToStderr are used
  // then.
  if (!options.lookup_env) options.lookup_env = LookupProcessEnv;
  if (!options.log) options.log = LogToStderr;
  path_ = std::move(path);
  prefix_ = std::move(prefix);
  fields_ = std::move(fields);

  Object file_tree;
  // On failure the tree stays empty, so only environment variables can set fields.
  if (auto parsed = ReadConfigFile(path_)) {
    file_tree = std::move(*parsed);
  } else {
    options.log(LogLevel::Error, error_texts::kMergeInConfigFailed + parsed.error().Message());
  }

  std::string problems;
  int count = 0;
  for (const Field& field : fields_) {
    rt::Status st;
    if (auto env = options.lookup_env(EnvVarName(prefix_, field.key))) {
      // Present wins, even when empty: it sets the field's empty or zero value.
      st = Assign(field, Value(std::move(*env)));
    } else if (const Value* v = Find(file_tree, field.key)) {
      st = Assign(field, *v);
    }
    // Conversion goes on after a failure so all problems are reported together: two bad fields
    // give 2 error(s) decoding: A; B. Fields converted before or after a failure keep their new
    // values.
    if (!st) {
      if (count++ > 0) problems += "; ";
      problems += st.error().Message();
    }
  }
  if (count > 0) return rt::Fail(Str(count, " error(s) decoding: ", problems));
  // This runs even when the file failed to load and only its error was logged.
  options.log(LogLevel::Info, "Using config file: " + path_);
  return {};
}

std::string ConfigEmbedding::Marshal(std::string_view format) const { return Dump(fields_, prefix_, format); }

}  // namespace config_loader
