/*
 * Tests ParseArgs, NormalizeConfigPath and the version table lookups. It covers accepted command
 * lines and the Args they give, usage errors and help texts with their exit status, and path
 * resolution against the home and working directories. It also checks how a table's rows yield a
 * version or module names.
 */
#include "cmd/args.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "cmd/version_table.hpp"
#include "connectors_json.hpp"

namespace cmd {
namespace {

TEST(ParseArgs, ReadsCommandsFlagsAndGlobalConfig) {
  struct Case {
    std::vector<std::string> argv;
    std::string command, config, format;
  };
  // --config is accepted before or after the command, in spaced or "=" form, and an empty value
  // stays empty because normalisation leaves "" alone.
  const Case cases[] = {
      {{"/usr/bin/database-clickhouse", "run"}, "run", "", ""},
      {{"x", "version"}, "version", "", ""},
      {{"x", "echo"}, "echo", "", ""},
      {{"x", "echo", "--format", "env"}, "echo", "", "env"},
      {{"x", "echo", "--format=yaml"}, "echo", "", "yaml"},
      {{"x", "--config", "/etc/c.json", "run"}, "run", "/etc/c.json", ""},
      {{"x", "run", "--config", "/etc/c.json"}, "run", "/etc/c.json", ""},
      {{"x", "--config=-", "echo", "--format", "json"}, "echo", "-", "json"},
      {{"x", "--config", "", "version"}, "version", "", ""},
  };
  for (const auto& c : cases) {
    auto parsed = ParseArgs(c.argv);
    ASSERT_TRUE(std::holds_alternative<Args>(parsed)) << std::get<ParseExit>(parsed).text;
    const auto& a = std::get<Args>(parsed);
    EXPECT_EQ(a.command, c.command);
    EXPECT_EQ(a.config, c.config);
    EXPECT_EQ(a.format, c.format);
  }
}

TEST(ParseArgs, UsageErrorsNameTheProgramAndExitWithOne) {
  // One rejection each: no command, an unknown command, an extra positional, an unknown flag,
  // --format outside echo, --config without a value, and two commands.
  const std::vector<std::vector<std::string>> bad = {
      {"/opt/bin/database-clickhouse"},
      {"/opt/bin/database-clickhouse", "serve"},
      {"/opt/bin/database-clickhouse", "run", "now"},
      {"/opt/bin/database-clickhouse", "--verbose", "run"},
      {"/opt/bin/database-clickhouse", "version", "--format", "env"},
      {"/opt/bin/database-clickhouse", "run", "--config"},
      {"/opt/bin/database-clickhouse", "run", "version"},
  };
  for (const auto& argv : bad) {
    auto parsed = ParseArgs(argv);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(parsed)) << argv.back();
    const auto& e = std::get<ParseExit>(parsed);
    EXPECT_EQ(e.status, 1);
    // The prefix uses only the file name of argv[0], not its directory.
    EXPECT_TRUE(e.text.starts_with("database-clickhouse: error: ")) << e.text;
    EXPECT_TRUE(e.text.ends_with("\n"));
  }
  // The rest of the text is CLI11's own message, kept verbatim.
  EXPECT_EQ(std::get<ParseExit>(ParseArgs({"p", "serve"})).text,
            "p: error: The following argument was not expected: serve\n");
}

TEST(ParseArgs, HelpListsTheCommandsWithTheirTexts) {
  auto top = std::get<ParseExit>(ParseArgs({"p", "--help"}));
  // Help exits with status 0 and carries the texts given to add_option and add_subcommand.
  EXPECT_EQ(top.status, 0);
  for (const char* text : {"--config", "Config path", "run", "Run server", "echo config", "Version"}) {
    EXPECT_NE(top.text.find(text), std::string::npos) << text;
  }
  auto echo = std::get<ParseExit>(ParseArgs({"p", "echo", "-h"}));
  EXPECT_EQ(echo.status, 0);
  EXPECT_NE(echo.text.find("What format to use for output: env/yaml/json"), std::string::npos);
}

TEST(NormalizeConfigPath, ResolvesHomeAndWorkingDirectory) {
  std::string cwd = std::filesystem::current_path().string();
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(NormalizeConfigPath("-"), "-");
  EXPECT_EQ(NormalizeConfigPath(""), "");
  // Absolute paths are returned untouched, ".." included.
  EXPECT_EQ(NormalizeConfigPath("/etc/../etc/c.json"), "/etc/../etc/c.json");
  EXPECT_EQ(NormalizeConfigPath("~/x.json"), std::filesystem::path(home).lexically_normal().string() + "/x.json");
  EXPECT_EQ(NormalizeConfigPath("conf.json"), cwd + "/conf.json");
  EXPECT_EQ(NormalizeConfigPath("./a/../conf.json"), cwd + "/conf.json");
  // Only "~/" is expanded; "~user" is treated as an ordinary relative name.
  EXPECT_EQ(NormalizeConfigPath("~user/x.json"), cwd + "/~user/x.json");
  EXPECT_EQ(std::get<Args>(ParseArgs({"p", "--config", "rel.yaml", "run"})).config, cwd + "/rel.yaml");
}

TEST(VersionTable, FindsThisProgramsRowOrSaysWhyNot) {
  EXPECT_EQ(
      VersionFromTable(R"({"a": {"version": "1.0", "port": "1"}, "me": {"version": "2.9.3", "port": "9665"}})", "me"),
      "2.9.3");
  // A row without a version field gives an empty version rather than an error.
  EXPECT_EQ(VersionFromTable(R"({"me": {"port": "9665"}})", "me"), "");
  EXPECT_EQ(VersionFromTable(R"({"a": {"version": "1.0"}})", "me").error().Message(),
            "cannot find key for plugin me in CONNECTORS.json file");
  // Each of these fails: malformed JSON, a non-string version, a row that is not an object even
  // under another key, and a top level that is not an object.
  EXPECT_FALSE(VersionFromTable("{\"me\": ", "me"));
  EXPECT_FALSE(VersionFromTable(R"({"me": {"version": 3}})", "me"));
  EXPECT_FALSE(VersionFromTable(R"({"other": 1, "me": {"version": "1"}})", "me"));
  EXPECT_FALSE(VersionFromTable("[]", "me"));
}

TEST(VersionTable, NamesEveryModuleOfThePlatform) {
  // Module names are the row keys with underscores turned into hyphens, in table order.
  EXPECT_EQ(ModuleNamesFromTable(R"({"database_other_1": {}, "database_clickhouse": {"version": "2.9.3"}})"),
            (std::vector<std::string>{"database-other-1", "database-clickhouse"}));
  // Unparsable input yields an empty list, not an error.
  EXPECT_TRUE(ModuleNamesFromTable("{\"me\": ").empty());
  // The compiled-in table has one row per connector module, this one among them.
  auto names = ModuleNamesFromTable(kConnectorsJson);
  // kConnectorsJson is the compiled-in table, and it holds 14 rows.
  EXPECT_EQ(names.size(), 14u);
  EXPECT_NE(std::find(names.begin(), names.end(), "database-clickhouse"), names.end());
}

}  // namespace
}  // namespace cmd
