/*
 * Exercises SystemLogger end to end: level filtering, the text each named operation produces, hook
 * failure reporting, context and identity fields, derived handles, the line writer, panic and
 * fatal, concurrent writes and start-up initialisation. Most tests install RecordingOutput
 * instances on a fresh LoggerCore and read the formatted lines back through Pairs, Keys and
 * ValueOf. SetStandardContextFields, SetServiceVersion and the process-wide System logger are
 * shared by every test, so each test that changes them sets them back before it ends.
 */
#include "tools/logging/system_logger.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "tools/logging/formatters/context_formatters.hpp"
#include "tools/logging/hooks/fd_sink.hpp"
#include "tools/logging/hooks/line_output.hpp"
#include "tools/logging/hooks/rotating_file.hpp"
#include "tools/logging/log_writer.hpp"
#include "tools/telemetry/span.hpp"

#include "tests/support/temp_dir.hpp"

namespace logging {
namespace {

namespace fs = std::filesystem;

// Formats each fired record with StandardFormatter and keeps the line; the mutex lets outputs
// fired from several threads be read while logging goes on, and Lines returns a copy taken under
// it.
class RecordingOutput final : public Output {
 public:
  rt::Status Fire(Record& record) override {
    auto line = StandardFormatter()->Format(record);
    // A formatting error is passed back to the logger as this output's failure, and no line is
    // kept.
    if (!line) return rt::Fail(line.error());
    std::lock_guard lock(mu);
    lines.push_back(*line);
    return {};
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu);
    return lines;
  }
  std::mutex mu;
  std::vector<std::string> lines;
};

// Fails every record with the same message, to check how the logger reports a failing output and
// what happens to the outputs after it.
class FailingOutput final : public Output {
 public:
  rt::Status Fire(Record&) override { return rt::Fail("disk full"); }
};

// The pairs of a line as written (quoted values keep their quotes); empty when the line does
// not end in a newline or a pair is malformed.
std::vector<std::pair<std::string, std::string>> Pairs(std::string_view line) {
  // For a=1 b="x y" followed by a newline the result is {a, 1} and {b, "x y"}, the second value
  // keeping its quotes.
  std::vector<std::pair<std::string, std::string>> pairs;
  // A line must end in a newline, as outputs write it; the newline is dropped before parsing.
  if (!line.ends_with('\n')) return {};
  line.remove_suffix(1);
  while (!line.empty()) {
    std::size_t eq = line.find('=');
    // A missing '=' or an empty key makes the whole line malformed.
    if (eq == std::string_view::npos || eq == 0) return {};
    std::string key(line.substr(0, eq));
    line.remove_prefix(eq + 1);
    std::size_t end = 0;
    // A quoted value runs to the next unescaped quote: a backslash skips the character after it,
    // so an escaped quote inside the value does not end it.
    if (!line.empty() && line[0] == '"') {
      for (end = 1; end < line.size() && line[end] != '"'; ++end) {
        if (line[end] == '\\') ++end;
      }
      // An unterminated quote makes the line malformed; otherwise end moves past the closing quote
      // so the value keeps both quotes.
      if (end >= line.size()) return {};
      ++end;
    } else {
      // An unquoted value stops at the next blank; find returns npos when there is none, which the
      // min clamps to the rest of the line.
      end = std::min(line.find(' '), line.size());
    }
    pairs.emplace_back(std::move(key), std::string(line.substr(0, end)));
    line.remove_prefix(end);
    if (!line.empty()) {
      // Pairs must be separated by exactly one blank and the line may not end in one, so a=1 with
      // two blanks before b=2, or a trailing blank, yields no pairs.
      if (line[0] != ' ' || line.size() == 1) return {};
      line.remove_prefix(1);
    }
  }
  return pairs;
}

// Keys in the order they appear; a malformed line gives an empty list, so comparing against an
// expected key list also catches lines that fail to parse.
std::vector<std::string> Keys(std::string_view line) {
  std::vector<std::string> keys;
  for (auto& [key, value] : Pairs(line)) keys.push_back(key);
  return keys;
}

// The value of `key` in a line, or nullopt when the key is absent.
std::optional<std::string> ValueOf(std::string_view line, const std::string& key) {
  // A malformed line also yields nullopt, since Pairs returns nothing for it; the first pair with
  // the key wins.
  for (auto& [k, v] : Pairs(line)) {
    if (k == key) return v;
  }
  return std::nullopt;
}

// True when `text` has the shape of `pattern`, where D stands for any digit.
bool HasShape(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Lengths must be equal and each D accepts one digit, so 2001 fits DDDD but 201 does not.
    if (pattern[i] == 'D' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i]) return false;
  }
  return true;
}

// Non-empty and digits only, so a missing value, an empty one, or one with a sign or quotes fails.
bool IsNumber(const std::optional<std::string>& v) {
  return v && !v->empty() &&
         std::all_of(v->begin(), v->end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The whole file as bytes; a file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh core at the given level with n recording outputs, returned alongside the logger so the
// test can read each output's lines; n of 0 gives a logger with no outputs.
std::pair<SystemLogger, std::vector<std::shared_ptr<RecordingOutput>>> LoggerWithOutputs(Level level, int n) {
  auto core = std::make_shared<LoggerCore>(StandardFormatter(), level);
  std::vector<std::shared_ptr<RecordingOutput>> outputs;
  std::vector<OutputPtr> installed;
  for (int i = 0; i < n; ++i) {
    outputs.push_back(std::make_shared<RecordingOutput>());
    installed.push_back(outputs.back());
  }
  core->ReplaceOutputs(installed);
  return {SystemLogger(core), outputs};
}

TEST(SystemLoggerTest, WritesARecordToEveryOutputExactlyWhenItsLevelIsEnabled) {
  // Configured levels run to 7, one past the highest level logged, to check that it passes as much
  // as 6 does.
  for (std::uint32_t configured = 0; configured <= 7; ++configured) {
    auto [logger, outputs] = LoggerWithOutputs(LevelFromNumber(configured), 2);
    for (std::uint32_t level = 0; level <= 6; ++level) logger.Log(LevelFromNumber(level), "m");
    // Levels 0 through the configured one pass, so configured 3 yields 4 lines and configured 7
    // yields 7, the same as 6.
    std::size_t want = std::min<std::uint32_t>(configured, 6) + 1;
    for (auto& out : outputs) {
      ASSERT_EQ(out->Lines().size(), want) << "log.lvl " << configured;
      for (std::size_t i = 0; i < want; ++i) {
        // Lines arrive in logging order, so the i-th line carries the level numbered i.
        EXPECT_EQ(ValueOf(out->Lines()[i], "logLevel"), LevelName(LevelFromNumber(i)));
      }
    }
  }
}

TEST(SystemLoggerTest, NamedOperationsUseTheirLevelsAndJoinRules) {
  auto [logger, outputs] = LoggerWithOutputs(Level::Trace, 1);
  rt::Context ctx = rt::Context::Background();
  logger.InfofWithCtx(ctx, "took %s for %d rows", "1.5ms", 3);
  logger.WarninglnWithCtx(ctx, "a", 2, rt::Error::New("boom"));
  logger.ErrorlnWithCtx(ctx, "x");
  logger.TracefWithCtx(ctx, "t");
  logger.DebugfWithCtx(ctx, "d");
  logger.Warn("w", "x", 1, 2);
  logger.Println("p", true);
  logger.Logf(Level::Error, "%05.1f", 2.5);
  // Messages containing a blank are quoted; Warn concatenates with a blank only between two
  // non-string operands, giving wx1 2; the ln forms join every operand with one blank; an error
  // operand becomes its message; %05.1f pads 2.5 to five characters, giving 002.5.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"info", "\"took 1.5ms for 3 rows\""},
      {"warning", "\"a 2 boom\""},
      {"error", "x"},
      {"trace", "t"},
      {"debug", "d"},
      {"warning", "\"wx1 2\""},
      {"info", "\"p true\""},
      {"error", "002.5"},
  };
  auto lines = outputs[0]->Lines();
  ASSERT_EQ(lines.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(ValueOf(lines[i], "logLevel"), want[i].first) << lines[i];
    EXPECT_EQ(ValueOf(lines[i], "message"), want[i].second) << lines[i];
  }
}

TEST(SystemLoggerTest, AFailingOutputIsReportedAndStopsTheOutputsAfterIt) {
  auto core = std::make_shared<LoggerCore>(StandardFormatter());
  auto first = std::make_shared<RecordingOutput>();
  auto last = std::make_shared<RecordingOutput>();
  // The failing output sits between two recording ones, so the test can see which side of it still
  // receives records.
  core->ReplaceOutputs({first, std::make_shared<FailingOutput>(), last});
  SystemLogger logger(core);

  testing::internal::CaptureStderr();
  logger.Info("hello");
  logger.Errorf("again");
  std::string err = testing::internal::GetCapturedStderr();

  // Each record reports the failure once on stderr with the output's message, and the next record
  // starts again from the first output.
  EXPECT_EQ(err, "Failed to fire hook: disk full\nFailed to fire hook: disk full\n");
  EXPECT_EQ(first->Lines().size(), 2u);
  EXPECT_TRUE(last->Lines().empty());
}

// Only the address of kUserKey serves as the context key; its value is never read.
const char kUserKey = 0;

// The user field as the composition root installs it; logging itself does not know where the
// user is kept.
std::optional<std::string> TestUserId(const rt::Context& ctx) {
  const int* id = ctx.ValueAs<int>(&kUserKey);
  // A context without an int under the key adds no userId field.
  return id ? std::optional<std::string>(std::to_string(*id)) : std::nullopt;
}

TEST(SystemLoggerTest, StampsTraceAndTheInstalledContextFields) {
  auto [logger, outputs] = LoggerWithOutputs(Level::Info, 2);
  auto [span_ctx, span] = telemetry::StartSpan(rt::Context::Background(), "op");
  const rt::Context user_ctx = rt::WithValue(span_ctx, &kUserKey, 42);

  // Logged before the userId field is installed, so even this user-carrying context gets only the
  // trace.
  logger.InfolnWithCtx(user_ctx, "before");
  SetStandardContextFields({{"userId", TestUserId}});
  // Info has no context and so no span, which leaves traceId as 32 zeros.
  logger.Info("plain");
  logger.InfolnWithCtx(span_ctx, "span");
  logger.InfolnWithCtx(user_ctx, "user");
  // The installed fields are process-wide; clearing them keeps later lines and other tests free of
  // userId, as the last line shows.
  SetStandardContextFields({});
  logger.InfolnWithCtx(user_ctx, "after");

  const std::string none(32, '0');
  const std::string trace = span->Context().TraceIdHex();
  struct Want {
    std::string trace;
    std::optional<std::string> user;
  };
  const std::vector<Want> want = {
      {trace, std::nullopt}, {none, std::nullopt}, {trace, std::nullopt}, {trace, "42"}, {trace, std::nullopt}};
  for (auto& out : outputs) {
    auto lines = out->Lines();
    ASSERT_EQ(lines.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(ValueOf(lines[i], "traceId"), want[i].trace) << lines[i];
      EXPECT_EQ(ValueOf(lines[i], "userId"), want[i].user) << lines[i];
    }
  }
  EXPECT_NE(trace, none);
}

TEST(SystemLoggerTest, OutputsOfOneRecordShareItsDatetime) {
  auto [logger, outputs] = LoggerWithOutputs(Level::Info, 3);
  auto before = duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  logger.Info("once");
  auto after = duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  // Datetime is milliseconds since the epoch, so it must fall between the two clock readings taken
  // around the call.
  auto first = ValueOf(outputs[0]->Lines().at(0), "Datetime");
  ASSERT_TRUE(first.has_value());
  long long ms = std::stoll(*first);
  EXPECT_GE(ms, before.count());
  EXPECT_LE(ms, after.count());
  // All three outputs show the same value, so the time is taken once per record and not once per
  // output.
  for (auto& out : outputs) EXPECT_EQ(ValueOf(out->Lines().at(0), "Datetime"), first);
}

TEST(SystemLoggerTest, InitialisationStampsIdentityInKeyOrder) {
  // No outputs: this handle only supplies starting fields, here the extra field added below.
  auto [start, outputs] = LoggerWithOutputs(Level::Info, 0);
  auto recording = std::make_shared<RecordingOutput>();
  // An empty service version comes out as 1.0.0 in the line.
  SetServiceVersion("");
  auto unversioned =
      BuildSystemLogger(start.WithField("extra", "kept"), "database-clickhouse", Level::Info, 0, {recording});
  SetServiceVersion("2.9.3");
  // Built from the unversioned handle, so extra carries over while instanceID and serviceVersion
  // take the new values.
  auto registered =
      BuildSystemLogger(*unversioned, "database-clickhouse", Level::Info, 7205759403792793600ull, {recording});
  // Reset for other tests; registered still writes 2.9.3 after this, so the version is taken when
  // a logger is built.
  SetServiceVersion("");

  unversioned->InfolnWithCtx(rt::Context::Background(), "plugin-service registry success");
  registered->Info("after");
  auto lines = recording->Lines();
  ASSERT_EQ(lines.size(), 2u);
  // Time, level, message and Datetime come first, then the fields in this order, with traceId
  // last.
  const std::vector<std::string> want_keys = {"time",       "logLevel",    "message",        "Datetime", "extra",
                                              "instanceID", "serviceName", "serviceVersion", "traceId"};
  EXPECT_EQ(Keys(lines[0]), want_keys) << lines[0];
  EXPECT_TRUE(HasShape(*ValueOf(lines[0], "time"), "\"DDDD-DD-DD DD:DD:DD\"")) << lines[0];
  EXPECT_EQ(ValueOf(lines[0], "logLevel"), "info");
  EXPECT_EQ(ValueOf(lines[0], "message"), "\"plugin-service registry success\"");
  EXPECT_TRUE(IsNumber(ValueOf(lines[0], "Datetime")));
  EXPECT_EQ(ValueOf(lines[0], "extra"), "kept");
  EXPECT_EQ(ValueOf(lines[0], "instanceID"), "0");
  EXPECT_EQ(ValueOf(lines[0], "serviceName"), "database-clickhouse");
  EXPECT_EQ(ValueOf(lines[0], "serviceVersion"), "1.0.0");
  EXPECT_EQ(ValueOf(lines[0], "traceId"), std::string(32, '0'));
  EXPECT_EQ(ValueOf(lines[1], "instanceID"), "7205759403792793600");
  EXPECT_EQ(ValueOf(lines[1], "serviceVersion"), "2.9.3");
  EXPECT_EQ(ValueOf(lines[1], "extra"), "kept");
}

TEST(SystemLoggerTest, DerivedHandlesLeaveTheOriginalUntouched) {
  auto [logger, outputs] = LoggerWithOutputs(Level::Info, 1);
  auto fixed = std::chrono::sys_days{std::chrono::year{2001} / 2 / 3} + std::chrono::hours(12);
  // Each With call returns a new handle, so the fields build up on copies and logger gains none of
  // them.
  SystemLogger derived =
      logger.WithField("n", 5).WithError(rt::Error::New("bad thing")).WithFields({{"k", "v"}}).WithTime(fixed);
  derived.Info("d");
  logger.Info("o");
  auto lines = outputs[0]->Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(ValueOf(lines[0], "n"), "5");
  // WithError adds an error field holding the error's message, quoted because it contains a blank.
  EXPECT_EQ(ValueOf(lines[0], "error"), "\"bad thing\"");
  EXPECT_EQ(ValueOf(lines[0], "k"), "v");
  EXPECT_TRUE(ValueOf(lines[0], "time")->starts_with("\"2001-02-0"));
  EXPECT_EQ(ValueOf(lines[1], "n"), std::nullopt);
  EXPECT_FALSE(ValueOf(lines[1], "time")->starts_with("\"2001"));

  // String renders the handle's fields without logging a record, so no message key appears.
  auto text = derived.String();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(ValueOf(*text, "message"), std::nullopt);
  EXPECT_EQ(ValueOf(*text, "k"), "v");
}

TEST(SystemLoggerTest, WriterTurnsLinesIntoRecordsKeepingItsHandlesFields) {
  auto core = std::make_shared<LoggerCore>(StandardFormatter());
  auto before = std::make_shared<RecordingOutput>();
  auto after = std::make_shared<RecordingOutput>();
  core->ReplaceOutputs({before});
  // The writer keeps the fields of the handle it came from, here instanceID.
  SystemLogger startup = SystemLogger(core).WithField("instanceID", 0);
  auto writer = startup.WriterLevel(Level::Warning);

  // tw has no newline yet and is held back; the carriage return before the newline is dropped from
  // one.
  writer->Write("one\r\ntw");
  // The writer reaches outputs through the shared core, so lines completed after the replacement
  // go only to the new outputs.
  core->ReplaceOutputs({after});  // a later initialisation
  writer->Write("o\nthree");
  // Close emits the pending three even though it never got a newline.
  writer->Close();

  ASSERT_EQ(before->Lines().size(), 1u);
  EXPECT_EQ(ValueOf(before->Lines()[0], "message"), "one");
  auto lines = after->Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(ValueOf(lines[0], "message"), "two");
  EXPECT_EQ(ValueOf(lines[1], "message"), "three");
  for (const auto& line : lines) {
    EXPECT_EQ(ValueOf(line, "logLevel"), "warning");
    EXPECT_EQ(ValueOf(line, "instanceID"), "0");
  }
}

TEST(SystemLoggerTest, WriterSplitsALineThatNeverEnds) {
  auto [logger, outputs] = LoggerWithOutputs(Level::Info, 1);
  auto writer = logger.Writer();
  // A piece of kMaxLine bytes is emitted as soon as the buffer fills; the 10 left over wait for
  // the newline.
  writer->Write(std::string(LogWriter::kMaxLine + 10, 'z'));
  writer->Write("\n");
  auto lines = outputs[0]->Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(ValueOf(lines[0], "message")->size(), LogWriter::kMaxLine);
  EXPECT_EQ(ValueOf(lines[1], "message"), std::string(10, 'z'));
}

TEST(SystemLoggerTest, PanicThrowsAfterTheRecordIsWritten) {
  auto [logger, outputs] = LoggerWithOutputs(Level::Info, 1);
  // The record is written before the throw, so the catching caller still finds it logged.
  EXPECT_THROW(logger.Panicf("broken %s", "invariant"), PanicError);
  ASSERT_EQ(outputs[0]->Lines().size(), 1u);
  EXPECT_EQ(ValueOf(outputs[0]->Lines()[0], "message"), "\"broken invariant\"");
}

TEST(SystemLoggerDeathTest, FatalExitsWithStatusOneAfterWriting) {
  auto core = std::make_shared<LoggerCore>(StandardFormatter());
  // The line goes to stderr through FdSink so EXPECT_EXIT can match it in the child's output.
  core->ReplaceOutputs(
      {std::make_shared<LineOutput>(StandardFormatter(), std::make_shared<FdSink>(STDERR_FILENO, "stderr"))});
  SystemLogger logger(core);
  EXPECT_EXIT(logger.Fatalf("cannot go on: %d", 7), testing::ExitedWithCode(1),
              "logLevel=fatal message=\"cannot go on: 7\"");
  // Even where fatal records are filtered out, the process ends.
  core->SetLevel(Level::Panic);
  // The empty pattern matches any output; only the exit code is checked here.
  EXPECT_EXIT(logger.Fatalln("quiet"), testing::ExitedWithCode(1), "");
}

TEST(SystemLoggerTest, LinesFromManyThreadsStayWhole) {
  testsupport::TempDir dir("logging-test");
  auto file = std::make_shared<RotatingFile>(RotatingFileOptions{.path = dir.path() + "/app.log"});
  auto core = std::make_shared<LoggerCore>(StandardFormatter());
  core->ReplaceOutputs({std::make_shared<LineOutput>(StandardFormatter(), file)});
  SystemLogger logger(core);

  // Lines of over 300 bytes from 8 threads writing at once, so an interleaved write would show up
  // as a line with a wrong key list.
  constexpr int kThreads = 8, kLines = 400;
  const std::string filler(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) logger.WithField("thread", t).Infof("line %d %s", i, filler.c_str());
    });
  }
  for (auto& th : threads) th.join();

  std::istringstream in(ReadFile(dir.path() + "/app.log"));
  std::set<std::pair<int, int>> seen;
  const std::vector<std::string> want_keys = {"time", "logLevel", "message", "Datetime", "thread", "traceId"};
  for (std::string line; std::getline(in, line);) {
    // getline drops the newline that Pairs requires, so it is put back.
    line += '\n';
    ASSERT_EQ(Keys(line), want_keys) << line;
    std::string message = *ValueOf(line, "message");
    ASSERT_TRUE(message.starts_with("\"line ") && message.ends_with(" " + filler + "\"")) << line;
    // substr(6) skips the opening quote and line plus its blank, and stoi stops at the blank after
    // the number.
    seen.emplace(std::stoi(*ValueOf(line, "thread")), std::stoi(message.substr(6)));
  }
  // Every thread and index pair appears, so no line was lost or merged: 8 times 400 is 3200.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

TEST(SystemLoggerTest, StartUpInitialisationWritesToTheFileAndStandardOutput) {
  testsupport::TempDir dir("logging-test");
  const std::string path = dir.path() + "/platform/nested/database-clickhouse.log";
  auto before = System();
  // Taken before initialisation, ref still reaches the new logger afterwards, while System()
  // itself changes.
  auto ref = SystemRef();
  DefaultSystemLoggerInit(path, "database-clickhouse", Level::Warning);
  EXPECT_NE(System(), before);

  testing::internal::CaptureStdout();
  // Filtered out, because the logger was initialised at Warning.
  ref->InfolnWithCtx(rt::Context::Background(), "not written");
  ref->WarninglnWithCtx(rt::Context::Background(), "written", "twice");
  std::string out = testing::internal::GetCapturedStdout();
  // Leave no output on the process-wide logger for the other tests.
  NewSystemLogger("database-clickhouse", Level::Info, 0, {});

  std::string file = ReadFile(path);
  // The file and standard output receive the same single line.
  EXPECT_EQ(file, out);
  ASSERT_EQ(std::count(file.begin(), file.end(), '\n'), 1);
  EXPECT_EQ(ValueOf(file, "message"), "\"written twice\"");
  EXPECT_EQ(ValueOf(file, "serviceName"), "database-clickhouse");
  EXPECT_EQ(ValueOf(file, "instanceID"), "0");

  // The missing parent directories were created with mode 0755, and the log file with mode 0600.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat((dir.path() + "/platform").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

}  // namespace
}  // namespace logging
