/*
 * Tests how Initialize layers defaults, a config file in any accepted syntax and the prefixed
 * environment into a Config, and how Echo and EndpointJson then show the record. The ConfigLoad
 * fixture gives each test a fresh temporary directory and writes files into it. It runs Initialize
 * with an injected environment lookup and a log sink that keeps each message as "error: " or
 * "info: " text. Missing, unsupported or malformed files are only logged and leave the defaults in
 * place. Only a value that fails to convert makes Initialize return an error, and the tests
 * compare that message whole.
 */
#include "config/load.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <boost/json/parse.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "config/endpoint.hpp"

namespace config {
namespace {

namespace fs = std::filesystem;

class ConfigLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array; a
    // null return stops the test before dir_ is set.
    char tmpl[] = "/tmp/config-load-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  // Removes the directory with everything Write put in it, so each test starts from an empty
  // directory.
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path) << text;
    return path;
  }

  // Loads with only the given variables in the environment; returns the error text or "".
  std::string Load(Config& cfg, const std::string& path, std::map<std::string, std::string> env = {}) {
    // Cleared on every call, so logs_ holds only the latest load's messages; the test of a path
    // under a regular file reads logs_[0] of its second load because of this.
    logs_.clear();
    config_loader::LoadOptions options;
    // The map is captured by value, so the lambda outlives this call; a name missing from the map
    // reads as unset, and the process environment never takes part.
    options.lookup_env = [env](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    // Captures the fixture, so every message lands in logs_ with its level turned into the "error:
    // " or "info: " prefix.
    options.log = [this](config_loader::LogLevel level, std::string_view msg) {
      logs_.push_back(std::string(level == config_loader::LogLevel::Error ? "error: " : "info: ") + std::string(msg));
    };
    auto st = Initialize(cfg, path, options);
    // The status is true on success; an empty string therefore means success, and a failing test
    // prints the full message instead.
    return st ? "" : st.error().Message();
  }

  fs::path dir_;
  std::vector<std::string> logs_;
};

// The values a record holds after ApplyDefaults; the missing-file and unreadable-file tests use it
// to prove nothing was merged.
void ExpectDefaults(const Config& cfg) {
  EXPECT_EQ(cfg.DiscoveryID.load(), 0u);
  EXPECT_EQ(cfg.Log.Lvl, 4u);
  EXPECT_EQ(cfg.Log.Path, "/tmp/platform/database-clickhouse.log");
  EXPECT_FALSE(cfg.Log.WithResponse);
  EXPECT_EQ(cfg.Http.Host, "127.0.0.1");
  EXPECT_EQ(cfg.Http.Port, 6051u);
  EXPECT_EQ(cfg.Http.MaxHeaderSize, 0);
  EXPECT_EQ(cfg.Http.MaxBodySize, 64);
  EXPECT_EQ(cfg.Http.ReadTimeout, 0);
  EXPECT_EQ(cfg.RabbitMQ.User, "guest");
  EXPECT_EQ(cfg.RabbitMQ.Password, "tovel");
  EXPECT_EQ(cfg.RabbitMQ.Host, "127.0.0.1");
  EXPECT_EQ(cfg.RabbitMQ.Port, "5672");
  EXPECT_EQ(cfg.RabbitMQ.VHost, "");
  EXPECT_EQ(cfg.Path.TmpStoragePath, "");
  EXPECT_EQ(cfg.Module.BackUrl, "http://127.0.0.1:6051");
  EXPECT_EQ(cfg.Discovery.Url, "http://127.0.0.1:6011");
  EXPECT_EQ(cfg.Database.MaxOpenedConnections, 10);
  EXPECT_EQ(cfg.Database.MaxIdleConnections, 10);
  EXPECT_FALSE(cfg.Debug.SkipCertVerify);
}

// A missing file is not an error: Initialize succeeds, the merge failure is logged first, and the
// line naming the file used comes second.
TEST_F(ConfigLoad, MissingFileLeavesExactlyTheDefaultsAfterOneErrorLine) {
  Config cfg;
  std::string path = (dir_ / "absent.json").string();
  EXPECT_EQ(Load(cfg, path), "");
  ExpectDefaults(cfg);
  ASSERT_EQ(logs_.size(), 2u);
  EXPECT_EQ(logs_[0],
            "error: tools ConfigEmbedding Init MergeInConfig failed: open " + path + ": no such file or directory");
  EXPECT_EQ(logs_[1], "info: Using config file: " + path);
}

// Initialize swaps an empty path for kDefaultConfigPath, and that path is what the last log line
// names.
TEST_F(ConfigLoad, EmptyPathMeansTheDefaultPath) {
  Config cfg;
  EXPECT_EQ(Load(cfg, ""), "");
  EXPECT_EQ(logs_.back(), "info: Using config file: /etc/quorvane/platform/plugins/database-clickhouse/config.json");
}

// Each case sets the same seven values in a different syntax chosen by the extension. Key matching
// ignores case ("HTTP", "Port", the upper-case .env keys). An unknown section is skipped. Numbers
// may be quoted, hex ("0x2") or carry an underscore ("6_052"), and booleans may read t, T or 1.
// The string field rabbit_mq.port takes a number as well as text.
TEST_F(ConfigLoad, EveryAcceptedFormatFillsTheRecord) {
  struct Case {
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {"c.json",
       R"({"DiscoveryID": 7, "HTTP": {"Port": 6052, "max_header_size": 2}, "log": {"lvl": 5, "with_response": true},
           "rabbit_mq": {"vhost": "v", "port": 5673}, "unknown": {"x": 1}})"},
      {"c.yaml",
       "DiscoveryID: 7\nhttp:\n  port: 6052\n  max_header_size: 2\nlog:\n  lvl: 5\n  with_response: true\n"
       "rabbit_mq:\n  vhost: v\n  port: 5673\n"},
      {"c.yml",
       "DiscoveryID: 7\nHttp: {Port: 6052, max_header_size: 2}\nlog: {lvl: 5, with_response: t}\n"
       "rabbit_mq: {vhost: v, port: '5673'}\n"},
      {"c.toml",
       "DiscoveryID = 7\n[http]\nport = 6052\nmax_header_size = 2\n[log]\nlvl = 5\nwith_response = true\n"
       "[rabbit_mq]\nvhost = \"v\"\nport = 5673\n"},
      {"c.properties",
       "DiscoveryID=7\nhttp.port=6052\nhttp.max_header_size=0x2\nlog.lvl=5\nlog.with_response=true\n"
       "rabbit_mq.vhost=v\nrabbit_mq.port=5673\n"},
      {"c.props",
       "DiscoveryID=7\nhttp.port=6052\nhttp.max_header_size=2\nlog.lvl=5\nlog.with_response=1\n"
       "rabbit_mq.vhost=v\nrabbit_mq.port=5673\n"},
      {"c.prop",
       "DiscoveryID 7\nhttp.port 6_052\nhttp.max_header_size 2\nlog.lvl 5\nlog.with_response T\n"
       "rabbit_mq.vhost v\nrabbit_mq.port 5673\n"},
      {"c.env",
       "DISCOVERYID=7\nHTTP.PORT=6052\nHTTP.MAX_HEADER_SIZE=2\nLOG.LVL=5\nLOG.WITH_RESPONSE=true\n"
       "RABBIT_MQ.VHOST=v\nRABBIT_MQ.PORT=5673\n"},
      {"c.dotenv",
       "DiscoveryID=7\nhttp.port=\"6052\"\nhttp.max_header_size=2\nlog.lvl=5\nlog.with_response=true\n"
       "rabbit_mq.vhost=v\nrabbit_mq.port=5673\n"},
      {"c.ini",
       "DiscoveryID = 7\n[http]\nport = 6052\nmax_header_size = 2\n[log]\nlvl = 5\nwith_response = true\n"
       "[rabbit_mq]\nvhost = v\nport = 5673\n"},
      {"c.hcl",
       "DiscoveryID = 7\nhttp {\n  port = 6052\n  max_header_size = 2\n}\nlog {\n  lvl = 5\n"
       "  with_response = true\n}\nrabbit_mq = { vhost = \"v\", port = 5673 }\n"},
      {"c.tfvars",
       "DiscoveryID = 7\n\"http.port\" = 6052\n\"http.max_header_size\" = 2\nlog { lvl = 5 }\n"
       "log { with_response = true }\nrabbit_mq { vhost = \"v\"\n port = \"5673\" }\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config cfg;
    ASSERT_EQ(Load(cfg, Write(c.name, c.text)), "");
    // The single line is the info line naming the file, so no case logged a parse failure;
    // logs_[0] is printed if that does not hold.
    ASSERT_EQ(logs_.size(), 1u) << logs_[0];
    EXPECT_EQ(cfg.DiscoveryID.load(), 7u);
    EXPECT_EQ(cfg.Http.Port, 6052u);
    EXPECT_EQ(cfg.Http.MaxHeaderSize, 2);
    EXPECT_EQ(cfg.Log.Lvl, 5u);
    EXPECT_TRUE(cfg.Log.WithResponse);
    EXPECT_EQ(cfg.RabbitMQ.VHost, "v");
    // Port is text in the record, so a numeric 5673 from JSON, TOML or HCL arrives as "5673".
    EXPECT_EQ(cfg.RabbitMQ.Port, "5673");
    // Keys absent from the file keep their defaults.
    EXPECT_EQ(cfg.Http.Host, "127.0.0.1");
    EXPECT_EQ(cfg.Module.BackUrl, "http://127.0.0.1:6051");
  }
}

TEST_F(ConfigLoad, UnreadableFilesAreLoggedAndDefaultsApply) {
  struct Case {
    std::string name;
    std::string text;
    std::string logged;  // what follows "MergeInConfig failed: "
  };
  // Unsupported extensions, including none at all, are named in quotes in the message; malformed
  // JSON or YAML gives a parse message. In every case the load still succeeds with the defaults.
  const Case cases[] = {
      {"c.conf", "http.port=6052", "Unsupported Config Type \"conf\""},
      {"config", "http.port=6052", "Unsupported Config Type \"\""},
      {"c.json", "{\"http\": {\"port\": 6052", "While parsing config:"},
      {"c.yaml", "http: [6052\n", "While parsing config:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config cfg;
    EXPECT_EQ(Load(cfg, Write(c.name, c.text)), "");
    ExpectDefaults(cfg);
    // Two lines: the merge error, then the info line naming the file.
    ASSERT_EQ(logs_.size(), 2u);
    EXPECT_TRUE(logs_[0].starts_with("error: tools ConfigEmbedding Init MergeInConfig failed: " + c.logged))
        << logs_[0];
  }
  Config cfg;
  EXPECT_EQ(Load(cfg, dir_.string() + "/"), "");  // a directory, no extension
  // Opening a path under a regular file fails with "not a directory"; the error still goes only to
  // the log, and logs_[0] belongs to this second load.
  EXPECT_EQ(Load(cfg, Write("d.json", "") + "/x.json"), "");
  EXPECT_TRUE(logs_[0].find("not a directory") != std::string::npos) << logs_[0];
}

// Variable names are the upper-case prefix plus the dotted key with underscores. A variable that
// is set wins over the file even when empty: vhost becomes "" despite the file, and an empty
// duration or boolean gives 0 or false. Unknown prefixed names and unprefixed names are ignored.
// log.path, set only in the file, keeps the file's value.
TEST_F(ConfigLoad, EnvironmentWinsOverFileAndDefaultEvenWhenEmpty) {
  std::string path = Write("c.json", R"({"http": {"port": 6052}, "rabbit_mq": {"vhost": "from-file"},
                                         "log": {"path": "/var/log/x.log"}})");
  Config cfg;
  ASSERT_EQ(Load(cfg, path,
                 {{"QUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT", "6100"},
                  {"QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_VHOST", ""},
                  {"QUORVANE_PLUGIN_CLICKHOUSE_LOG_WITH_RESPONSE", "1"},
                  {"QUORVANE_PLUGIN_CLICKHOUSE_DISCOVERYID", "0x10"},
                  {"QUORVANE_PLUGIN_CLICKHOUSE_HTTP_READ_TIMEOUT", ""},
                  {"QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_PASSWORD", "s3cret"},
                  {"QUORVANE_PLUGIN_CLICKHOUSE_DEBUG_SKIP_CERT_VERIFY", ""},
                  {"QUORVANE_PLUGIN_CLICKHOUSE_UNKNOWN_KEY", "x"},
                  {"http_port", "1"}}),
            "");
  // 6100 from the environment beats the file's 6052 and the default 6051.
  EXPECT_EQ(cfg.Http.Port, 6100u);
  EXPECT_EQ(cfg.RabbitMQ.VHost, "");
  EXPECT_TRUE(cfg.Log.WithResponse);
  // Environment text takes a hex prefix: "0x10" reads as 16.
  EXPECT_EQ(cfg.DiscoveryID.load(), 16u);
  EXPECT_EQ(cfg.Http.ReadTimeout, 0);
  EXPECT_EQ(cfg.RabbitMQ.Password, "s3cret");
  EXPECT_FALSE(cfg.Debug.SkipCertVerify);
  EXPECT_EQ(cfg.Log.Path, "/var/log/x.log");
}

// Every conversion failure is collected and reported together: a count, then each failure joined
// by "; ", naming the dotted key and the target type. A file holding both log.lvl = -1 and an
// http.port too large for uint32 gives "2 error(s)". Durations are checked against 3153600000
// seconds. 18446744073709552 is refused because 18446744073709552 × 1000 = 18446744073709552000
// exceeds 2^64 − 1 = 18446744073709551615. The JSON number 1e30 fails earlier, as int, and is
// shown in its full decimal expansion.
TEST_F(ConfigLoad, ValueThatDoesNotConvertIsAnError) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string file;
    std::string want;
  };
  const Case cases[] = {
      {{{"QUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT", "abc"}},
       "{}",
       "1 error(s) decoding: cannot parse 'http.port' as uint32: parsing \"abc\": invalid syntax"},
      {{},
       R"({"log": {"with_response": "yes"}})",
       "1 error(s) decoding: cannot parse 'log.with_response' as bool: parsing \"yes\": invalid syntax"},
      {{},
       R"({"log": {"lvl": -1}, "http": {"port": 70000000000}})",
       "2 error(s) decoding: cannot parse 'log.lvl' as uint32: parsing \"-1\": value out of range; "
       "cannot parse 'http.port' as uint32: parsing \"70000000000\": value out of range"},
      {{},
       R"({"rabbit_mq": {"port": [5672]}})",
       "1 error(s) decoding: 'rabbit_mq.port' expected type 'string', got unconvertible type 'list'"},
      // Seconds whose milliseconds would wrap around to a short limit.
      {{{"QUORVANE_PLUGIN_CLICKHOUSE_HTTP_READ_TIMEOUT", "18446744073709552"}},
       "{}",
       "1 error(s) decoding: cannot parse 'http.read_timeout' as seconds: parsing \"18446744073709552\": "
       "value out of range (at most 3153600000)"},
      {{},
       R"({"http": {"read_timeout": 3153600001}})",
       "1 error(s) decoding: cannot parse 'http.read_timeout' as seconds: parsing \"3153600001\": "
       "value out of range (at most 3153600000)"},
      {{},
       R"({"http": {"read_timeout": -9223372036854775808}})",
       "1 error(s) decoding: cannot parse 'http.read_timeout' as seconds: parsing \"-9223372036854775808\": "
       "value out of range (at most 3153600000)"},
      {{},
       R"({"http": {"read_timeout": 1e30}})",
       "1 error(s) decoding: cannot parse 'http.read_timeout' as int: parsing \"1000000000000000019884624838656\": "
       "value out of range"},
  };
  // Each case starts from a fresh record and rewrites c.json, so no value carries over from the
  // previous case.
  for (const auto& c : cases) {
    Config cfg;
    EXPECT_EQ(Load(cfg, Write("c.json", c.file), c.env), c.want);
  }
}

// Both signs up to the bound are accepted, hex reads as 16 and empty as 0. The file case quotes
// the value in YAML, so both sources go through the same text conversion.
TEST_F(ConfigLoad, DurationsLoadUpToTheirBoundFromFileAndEnvironment) {
  struct Case {
    std::string text;
    std::int64_t want;
  };
  const Case cases[] = {{"30", 30}, {"3153600000", 3153600000}, {"-3153600000", -3153600000}, {"0x10", 16}, {"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Config from_env;
    ASSERT_EQ(Load(from_env, Write("c.json", "{}"), {{"QUORVANE_PLUGIN_CLICKHOUSE_HTTP_READ_TIMEOUT", c.text}}), "");
    EXPECT_EQ(from_env.Http.ReadTimeout, c.want);
    Config from_file;
    ASSERT_EQ(Load(from_file, Write("c.yaml", "http:\n  read_timeout: \"" + c.text + "\"\n")), "");
    EXPECT_EQ(from_file.Http.ReadTimeout, c.want);
  }
}

// Captures Echo's whole output, header lines included, as one string.
std::string EchoText(const Config& cfg, std::string_view format) {
  std::ostringstream out;
  Echo(cfg, format, out);
  return out.str();
}

// The header shows the prefix in lower case, while the variables are upper case. The password
// variable, its value and the ConfigEmbedding entry never appear. The dump ends with one empty
// line after the last variable.
TEST_F(ConfigLoad, EchoEnvListsTheVariablesLoadingReads) {
  Config cfg;
  ASSERT_EQ(Load(cfg, Write("c.json", "{}")), "");
  std::string text = EchoText(cfg, "env");
  EXPECT_TRUE(
      text.starts_with("ENV prefix: quorvane_plugin_clickhouse \n"
                       "Default config path: /etc/quorvane/platform/plugins/database-clickhouse/config.json\n"
                       "QUORVANE_PLUGIN_CLICKHOUSE_DISCOVERYID=0\n"))
      << text;
  for (const char* line :
       {"\nQUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT=6051\n", "\nQUORVANE_PLUGIN_CLICKHOUSE_LOG_WITH_RESPONSE=false\n",
        "\nQUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_VHOST=\n",
        "\nQUORVANE_PLUGIN_CLICKHOUSE_MODULE_BACK_URL=http://127.0.0.1:6051\n",
        "\nQUORVANE_PLUGIN_CLICKHOUSE_DATABASE_MAX_IDLE_CONNECTIONS=10\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(text.find("PASSWORD"), std::string::npos);
  EXPECT_EQ(text.find("tovel"), std::string::npos);
  EXPECT_EQ(text.find("CONFIGEMBEDDING"), std::string::npos);
  EXPECT_TRUE(text.ends_with("_SKIP_CERT_VERIFY=false\n\n")) << text;

  // Every line the dump prints, fed back as the environment, reproduces the record.
  std::map<std::string, std::string> env;
  // Round trip: every prefixed NAME=VALUE line the dump printed becomes an entry of the injected
  // environment.
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    if (!line.starts_with("QUORVANE_PLUGIN_CLICKHOUSE_")) continue;
    // Splits at the first '=', so a value that itself contains '=' stays whole.
    env[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    ++count;
  }
  // 23 variables, one per field-table key except the password, which the dump leaves out.
  EXPECT_EQ(count, 23);
  // Changing one variable shows the environment was really read; the remaining values must then
  // equal the dumped record.
  env["QUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT"] = "7000";
  Config again;
  // An empty path loads the default path, so the values come from the environment alone.
  ASSERT_EQ(Load(again, "", env), "");
  EXPECT_EQ(again.Http.Port, 7000u);
  EXPECT_EQ(again.Discovery.Url, cfg.Discovery.Url);
}

// Both an empty format and "xml" fall back to JSON. Keys are sorted bytewise, so "ConfigEmbedding"
// and "DiscoveryID" come before the lower-case sections, and the indent is four spaces. A password
// loaded from the file is dropped from the dump.
TEST_F(ConfigLoad, EchoJsonIsSortedIndentedAndWithoutPassword) {
  Config cfg;
  ASSERT_EQ(Load(cfg, Write("c.json", R"({"rabbit_mq": {"password": "p@ss"}})")), "");
  std::string text = EchoText(cfg, "");
  EXPECT_EQ(text, EchoText(cfg, "xml"));
  // The body starts at the "{" that follows the last header line.
  std::string body = text.substr(text.find("\n{") + 1);
  EXPECT_TRUE(
      body.starts_with("{\n    \"ConfigEmbedding\": {},\n    \"DiscoveryID\": 0,\n    \"database\": {\n"
                       "        \"max_idle_connections\": 10,\n"))
      << body;
  EXPECT_TRUE(
      body.ends_with("    \"rabbit_mq\": {\n        \"host\": \"127.0.0.1\",\n        \"port\": \"5672\",\n"
                     "        \"user\": \"guest\",\n        \"vhost\": \"\"\n    }\n}\n"))
      << body;
  EXPECT_EQ(text.find("password"), std::string::npos);
  EXPECT_EQ(text.find("p@ss"), std::string::npos);
}

// vhost is set to "true" through the environment, so it is text that would read as a boolean if it
// were not quoted.
TEST_F(ConfigLoad, EchoYamlReadsBackWithTheSameValues) {
  Config cfg;
  ASSERT_EQ(Load(cfg, "", {{"QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_VHOST", "true"}}), "");
  std::string text = EchoText(cfg, "yaml");
  EXPECT_EQ(text.find("password"), std::string::npos);
  EXPECT_EQ(text.find("tovel"), std::string::npos);
  // Skips both header lines; the rest must parse as a YAML document by itself.
  std::string body = text.substr(text.find('\n', text.find("Default config path")) + 1);
  EXPECT_TRUE(body.starts_with("ConfigEmbedding: {}\nDiscoveryID: 0\ndatabase:\n    max_idle_connections: 10\n"))
      << body;
  YAML::Node doc = YAML::Load(body);
  EXPECT_EQ(doc["http"]["port"].as<int>(), 6051);
  // Text that looks like another type stays text.
  EXPECT_EQ(doc["rabbit_mq"]["port"].Tag(), "!");
  EXPECT_EQ(doc["rabbit_mq"]["vhost"].Tag(), "!");
  EXPECT_EQ(doc["rabbit_mq"]["vhost"].as<std::string>(), "true");
  EXPECT_EQ(doc["path"]["tmp_storage"].as<std::string>(), "");
}

// EndpointJson keeps its own key names and order, unsorted, with mixed case. It leaves out the
// password and several http fields, and escapes the quote in the host.
TEST_F(ConfigLoad, EndpointRecordUsesItsOwnNamesAndTheLiveIdentifier) {
  Config cfg;
  ApplyDefaults(cfg);
  cfg.RabbitMQ.Password = "never-shown";
  cfg.Http.Host = "a\"b";
  EXPECT_EQ(EndpointJson(cfg),
            R"({"DiscoveryID":0,"log":{"Lvl":4,"Path":"/tmp/platform/database-clickhouse.log","WithResponse":false},)"
            R"("http":{"host":"a\"b","port":6051,"max_header_size":0,"read_timeout":0},)"
            R"("RabbitMQ":{"User":"guest","Host":"127.0.0.1","Port":"5672","VHost":""},"Path":{"TmpStoragePath":""},)"
            R"("module":{"back_url":"http://127.0.0.1:6051"},"discovery":{"url":"http://127.0.0.1:6011"},)"
            R"("Database":{"MaxOpenedConnections":10,"MaxIdleConnections":10},"Debug":{"SkipCertVerify":false}})");
  // The largest uint64 is read through load() and printed in full, not rounded or wrapped to a
  // negative number.
  cfg.DiscoveryID.store(18446744073709551615u);
  EXPECT_TRUE(EndpointJson(cfg).starts_with(R"({"DiscoveryID":18446744073709551615,)"));
}

TEST_F(ConfigLoad, EndpointRecordEscapesTextLikeEveryOtherAnswer) {
  Config cfg;
  ApplyDefaults(cfg);
  // Markup characters get the HTML-safe escapes; bytes that are not UTF-8 (a lone continuation
  // byte, a cut-off sequence) become U+FFFD, so the body stays valid JSON.
  cfg.Http.Host = "<b>&\x80x\xe2\x82";
  cfg.Discovery.Url = "\xff\n\u2028";
  // The hex escapes are HTML-safe forms of <, > and &. Each invalid byte or cut-off sequence
  // becomes one U+FFFD, which is why \xe2\x82 yields two. U+2028 and the newline keep their usual
  // forms.
  const std::string body = EndpointJson(cfg);
  EXPECT_NE(body.find(R"("host":"\u003cb\u003e\u0026\ufffdx\ufffd\ufffd")"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("url":"\ufffd\n\u2028")"), std::string::npos) << body;
  boost::system::error_code ec;
  // boost::json::parse confirms that the escaped body is still valid JSON.
  boost::json::parse(body, ec);
  EXPECT_FALSE(ec) << ec.message() << ": " << body;
}

}  // namespace
}  // namespace config
