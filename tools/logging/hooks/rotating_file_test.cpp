/*
 * Tests BackupName and RotatingFile against a real temporary directory: each test writes lines,
 * waits for maintenance to finish, then reads the current file and the backups back and checks
 * names, modes, contents and which backups survive the count and age limits. Compressed backups
 * are read through zlib and plain ones as bytes, and the helpers below list backups, read modes
 * and create files.
 */
#include "tools/logging/hooks/rotating_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.hpp"

namespace logging {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A missing file reads as an empty string, since the stream just yields nothing.
std::string ReadPlain(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file gzopen cannot open gives "<unreadable>", so a failed comparison shows a visible value
// instead of an empty string.
std::string ReadGzip(const std::string& path) {
  gzFile gz = ::gzopen(path.c_str(), "rb");
  if (gz == nullptr) return "<unreadable>";
  std::string out;
  char buf[4096];
  // gzread returns 0 at the end and a negative number on error; the loop stops on either.
  for (int n; (n = ::gzread(gz, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::gzclose(gz);
  return out;
}

// Other files of the directory than `keep`, sorted by name (so by rotation time).
std::vector<std::string> Backups(const std::string& dir, const std::string& keep = "app.log") {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name != keep) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Only the permission bits (07777) are kept, so the file-type bits never enter a comparison; 0 if
// stat fails.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Creates or truncates `path`, so a test can lay down backups and stray files of any name.
void Touch(const std::string& path, const std::string& content = "old\n") { std::ofstream(path) << content; }

TEST(BackupNameTest, PutsTheUtcTimeBetweenStemAndExtension) {
  // sys_days counts UTC days, so t is 2025-01-31 09:05:07.042 UTC and the expected names need no
  // time zone.
  auto t = std::chrono::sys_days{std::chrono::year{2025} / 1 / 31} + 9h + 5min + 7s + 42ms;
  EXPECT_EQ(BackupName("/tmp/platform/database-clickhouse.log", t),
            "/tmp/platform/database-clickhouse-2025-01-31T09-05-07.042.log");
  EXPECT_EQ(BackupName("relative/app", t), "relative/app-2025-01-31T09-05-07.042");
  // Only the last dot of the file name splits off the extension: the dot in directory "a.b" is
  // ignored and "x.tar.gz" gives stem "x.tar" and extension ".gz".
  EXPECT_EQ(BackupName("a.b/x.tar.gz", t), "a.b/x.tar-2025-01-31T09-05-07.042.gz");
}

TEST(RotatingFileTest, RotatesPastTheLimitKeepingThreeCompressedBackups) {
  testsupport::TempDir dir("rotating-file-test");
  const std::string path = dir.path() + "/app.log";
  std::vector<std::string> lines;
  {
    RotatingFile file({.path = path, .max_size_bytes = 100});
    for (int i = 0; i < 40; ++i) {
      lines.push_back("line " + std::to_string(100 + i) + " " + std::string(20, 'a' + i % 26) + "\n");
      ASSERT_TRUE(file.WriteLine(lines.back())) << i;
    }
    // Maintenance runs on a background worker, so backups are listed only after deletion and
    // compression have finished.
    file.WaitForMaintenance();
  }
  auto backups = Backups(dir.path());
  ASSERT_EQ(backups.size(), 3u);
  const auto now = std::chrono::system_clock::now();
  std::string kept;
  for (const std::string& name : backups) {
    // app-YYYY-MM-DDTHH-MM-SS.mmm.log.gz, stamped in UTC with the rotation time.
    ASSERT_EQ(name.size(), std::string("app-2025-01-31T09-05-00.000.log.gz").size()) << name;
    ASSERT_TRUE(name.starts_with("app-") && name.ends_with(".log.gz")) << name;
    std::tm tm{};
    // The 19 characters after "app-" are the stamp up to the seconds; timegm reads them as UTC,
    // matching the rotation time within two minutes.
    ASSERT_NE(strptime(name.substr(4, 19).c_str(), "%Y-%m-%dT%H-%M-%S", &tm), nullptr) << name;
    auto stamped = std::chrono::system_clock::from_time_t(timegm(&tm));
    EXPECT_LT(std::chrono::abs(now - stamped), 2min) << name;
    EXPECT_EQ(ModeOf(dir.path() + "/" + name), 0600u);
    kept += ReadGzip(dir.path() + "/" + name);
  }
  std::string current = ReadPlain(path);
  EXPECT_LE(current.size(), 100u);
  kept += current;
  // What is kept is the newest part of the log, whole lines in order and nothing missing.
  std::string all;
  for (const auto& l : lines) all += l;
  // Being a suffix of everything written shows the three newest backups and the current file
  // together hold whole lines, in order, with no gap.
  EXPECT_TRUE(all.ends_with(kept)) << kept;
  EXPECT_FALSE(current.empty());
  // 9 * 30 bytes from the three surviving backups plus the 30-byte current file: 300.
  EXPECT_EQ(kept.size(), 9 * lines[0].size() + current.size());  // three full backups of three lines
}

TEST(RotatingFileTest, RotationsInOneMillisecondDoNotOverwriteEachOther) {
  testsupport::TempDir dir("rotating-file-test");
  const std::string path = dir.path() + "/app.log";
  // A zero count and zero age disable both limits and compression is off, so all five backups
  // stay, uncompressed, with names that sort by rotation order even when stamps share a
  // millisecond.
  RotatingFile file({.path = path, .max_backups = 0, .max_age = 0h, .compress = false});
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(file.WriteLine("gen " + std::to_string(i) + "\n"));
    ASSERT_TRUE(file.Rotate());
  }
  file.WaitForMaintenance();
  auto backups = Backups(dir.path());
  ASSERT_EQ(backups.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadPlain(dir.path() + "/" + backups[i]), "gen " + std::to_string(i) + "\n");
}

TEST(RotatingFileTest, CreatesMissingDirectoriesAndPassesPermissionsOn) {
  testsupport::TempDir dir("rotating-file-test");
  const std::string path = dir.path() + "/a/b/app.log";
  // "first\n" is 6 bytes; "second\n" adds 7 to make 13 > 10, so the second write rotates.
  RotatingFile file({.path = path, .max_size_bytes = 10});
  ASSERT_TRUE(file.WriteLine("first\n"));
  EXPECT_EQ(ModeOf(dir.path() + "/a"), 0755u);
  EXPECT_EQ(ModeOf(dir.path() + "/a/b"), 0755u);
  EXPECT_EQ(ModeOf(path), 0600u);

  // The new file and the backup must both take the changed mode 0640 rather than the creation mode
  // 0600.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(file.WriteLine("second\n"));  // rotates
  file.WaitForMaintenance();
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(ReadPlain(path), "second\n");
  auto backups = Backups(dir.path() + "/a/b");
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(ModeOf(dir.path() + "/a/b/" + backups[0]), 0640u);
  EXPECT_EQ(ReadGzip(dir.path() + "/a/b/" + backups[0]), "first\n");
}

TEST(RotatingFileTest, AnExistingFileIsAppendedToOrRotatedWhenTheWriteWouldOverflowIt) {
  testsupport::TempDir dir("rotating-file-test");
  const std::string path = dir.path() + "/app.log";
  // 11 bytes already on disk; "appended\n" makes 20 <= 30, so the first instance appends without
  // rotating.
  Touch(path, "0123456789\n");
  {
    RotatingFile file({.path = path, .max_size_bytes = 30});
    ASSERT_TRUE(file.WriteLine("appended\n"));
  }
  EXPECT_EQ(ReadPlain(path), "0123456789\nappended\n");
  EXPECT_TRUE(Backups(dir.path()).empty());
  {
    RotatingFile file({.path = path, .max_size_bytes = 30});
    // 22 more bytes would make 42 > 30, so this new instance must count the 20 bytes on disk and
    // rotate the existing file first.
    ASSERT_TRUE(file.WriteLine("this one does not fit\n"));
    file.WaitForMaintenance();
  }
  EXPECT_EQ(ReadPlain(path), "this one does not fit\n");
  auto backups = Backups(dir.path());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(ReadGzip(dir.path() + "/" + backups[0]), "0123456789\nappended\n");
}

TEST(RotatingFileTest, RemovesBackupsOlderThanTheAgeLimitAndLeavesOtherFilesAlone) {
  testsupport::TempDir dir("rotating-file-test");
  const std::string path = dir.path() + "/app.log";
  // 27 days is within the default 28-day age limit; the 29-day-old backup and the one from 2000
  // are beyond it.
  const auto recent = BackupName(path, std::chrono::system_clock::now() - 24h * 27);
  Touch(dir.path() + "/app-2000-01-01T00-00-00.000.log.gz");
  Touch(BackupName(path, std::chrono::system_clock::now() - 24h * 29));
  Touch(recent);
  // Names with another stem, an unparsable stamp or another extension are not backups and must
  // stay.
  for (const char* other : {"other.txt", "app-garbage.log", "app-2000-01-01T00-00-00.000.txt"}) {
    Touch(dir.path() + "/" + other);
  }
  RotatingFile file({.path = path});
  ASSERT_TRUE(file.WriteLine("x\n"));
  file.WaitForMaintenance();
  const std::vector<std::string> want = {"app-2000-01-01T00-00-00.000.txt",
                                         recent.substr(dir.path().size() + 1) + ".gz", "app-garbage.log", "other.txt"};
  auto have = Backups(dir.path());
  std::vector<std::string> sorted_want = want;
  std::sort(sorted_want.begin(), sorted_want.end());
  EXPECT_EQ(have, sorted_want);
  EXPECT_EQ(ReadGzip(recent + ".gz"), "old\n");
}

TEST(RotatingFileTest, RefusesALineLongerThanTheLimit) {
  testsupport::TempDir dir("rotating-file-test");
  // The 10-byte line exceeds the 8-byte limit, so nothing is written and the error gives both
  // numbers.
  RotatingFile file({.path = dir.path() + "/app.log", .max_size_bytes = 8});
  auto st = file.WriteLine("123456789\n");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "write length 10 exceeds maximum file size 8");
}

TEST(RotatingFileTest, ReportsAPathThatCannotBeCreated) {
  testsupport::TempDir dir("rotating-file-test");
  // A regular file stands where a directory of the path is needed, so creating the path fails with
  // "Not a directory".
  Touch(dir.path() + "/file");
  RotatingFile file({.path = dir.path() + "/file/app.log"});
  auto st = file.WriteLine("x\n");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("Not a directory"), std::string::npos) << st.error().Message();
}

}  // namespace
}  // namespace logging
