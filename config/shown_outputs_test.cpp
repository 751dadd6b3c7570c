// What a run shows of its configuration, byte for byte: the body of the config endpoint and
// every `echo` format, for the defaults and for a file that sets every key to a value of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "config/endpoint.hpp"
#include "config/load.hpp"

namespace config {
namespace {

namespace fs = std::filesystem;

// The trailing space after the prefix is part of Echo's first header line.
constexpr std::string_view kEchoHeader =
    "ENV prefix: quorvane_plugin_clickhouse \n"
    "Default config path: /etc/quorvane/platform/plugins/database-clickhouse/config.json\n";

// Every key, each away from its default; text that needs escaping in JSON, quoting in YAML or
// that reads as another type; the widest integers; the password, which nothing shows.
constexpr std::string_view kEveryKeyFile = R"({"DiscoveryID": 18446744073709551615,
 "log": {"lvl": 6, "path": "/var/log/a \"b\"\\c.log", "with_response": true},
 "http": {"host": "0.0.0.0", "port": 7001, "max_header_size": 2, "max_body_size": -1, "read_timeout": 3153600000,
          "body_stall_timeout": -3153600000, "write_stall_timeout": 7, "max_body_memory": 9223372036854775807,
          "max_running_requests": -9223372036854775808},
 "rabbit_mq": {"user": "u<&>", "password": "p@ss-word", "host": "broker.local", "port": "05673", "vhost": "true"},
 "path": {"tmp_storage": "/tmp/x: y"},
 "module": {"back_url": "http://10.0.0.5:6051/"},
 "discovery": {"url": ""},
 "database": {"max_opened_connections": -1, "max_idle_connections": 0},
 "debug": {"skip_cert_verify": true}})";

// The endpoint body for the defaults: its own key names, in table order, with no password and no
// http body, stall, memory or running-request fields.
constexpr std::string_view kDefaultEndpoint =
    R"out({"DiscoveryID":0,"log":{"Lvl":4,"Path":"/tmp/platform/database-clickhouse.log","WithResponse":false},)out"
    R"out("http":{"host":"127.0.0.1","port":6051,"max_header_size":0,"read_timeout":0},)out"
    R"out("RabbitMQ":{"User":"guest","Host":"127.0.0.1","Port":"5672","VHost":""},)out"
    R"out("Path":{"TmpStoragePath":""},)out"
    R"out("module":{"back_url":"http://127.0.0.1:6051"},)out"
    R"out("discovery":{"url":"http://127.0.0.1:6011"},)out"
    R"out("Database":{"MaxOpenedConnections":10,"MaxIdleConnections":10},)out"
    R"out("Debug":{"SkipCertVerify":false}})out";

// One line per field in table order with no password line, ending in one empty line.
constexpr std::string_view kDefaultEnv = R"out(QUORVANE_PLUGIN_CLICKHOUSE_DISCOVERYID=0
QUORVANE_PLUGIN_CLICKHOUSE_LOG_LVL=4
QUORVANE_PLUGIN_CLICKHOUSE_LOG_PATH=/tmp/platform/database-clickhouse.log
QUORVANE_PLUGIN_CLICKHOUSE_LOG_WITH_RESPONSE=false
QUORVANE_PLUGIN_CLICKHOUSE_HTTP_HOST=127.0.0.1
QUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT=6051
QUORVANE_PLUGIN_CLICKHOUSE_HTTP_MAX_HEADER_SIZE=0
QUORVANE_PLUGIN_CLICKHOUSE_HTTP_MAX_BODY_SIZE=64
QUORVANE_PLUGIN_CLICKHOUSE_HTTP_READ_TIMEOUT=0
QUORVANE_PLUGIN_CLICKHOUSE_HTTP_BODY_STALL_TIMEOUT=30
QUORVANE_PLUGIN_CLICKHOUSE_HTTP_WRITE_STALL_TIMEOUT=30
QUORVANE_PLUGIN_CLICKHOUSE_HTTP_MAX_BODY_MEMORY=256
QUORVANE_PLUGIN_CLICKHOUSE_HTTP_MAX_RUNNING_REQUESTS=512
QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_USER=guest
QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_HOST=127.0.0.1
QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_PORT=5672
QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_VHOST=
QUORVANE_PLUGIN_CLICKHOUSE_PATH_TMP_STORAGE=
QUORVANE_PLUGIN_CLICKHOUSE_MODULE_BACK_URL=http://127.0.0.1:6051
QUORVANE_PLUGIN_CLICKHOUSE_DISCOVERY_URL=http://127.0.0.1:6011
QUORVANE_PLUGIN_CLICKHOUSE_DATABASE_MAX_OPENED_CONNECTIONS=10
QUORVANE_PLUGIN_CLICKHOUSE_DATABASE_MAX_IDLE_CONNECTIONS=10
QUORVANE_PLUGIN_CLICKHOUSE_DEBUG_SKIP_CERT_VERIFY=false

)out";

// Keys sorted, four-space indent; "5672" and the empty strings are quoted so they read back as
// strings.
constexpr std::string_view kDefaultYaml = R"out(ConfigEmbedding: {}
DiscoveryID: 0
database:
    max_idle_connections: 10
    max_opened_connections: 10
debug:
    skip_cert_verify: false
discovery:
    url: http://127.0.0.1:6011
http:
    body_stall_timeout: 30
    host: 127.0.0.1
    max_body_memory: 256
    max_body_size: 64
    max_header_size: 0
    max_running_requests: 512
    port: 6051
    read_timeout: 0
    write_stall_timeout: 30
log:
    lvl: 4
    path: /tmp/platform/database-clickhouse.log
    with_response: false
module:
    back_url: http://127.0.0.1:6051
path:
    tmp_storage: ""
rabbit_mq:
    host: 127.0.0.1
    port: "5672"
    user: guest
    vhost: ""
)out";

// The same sorted tree as the YAML, in JSON with four-space indent.
constexpr std::string_view kDefaultJson = R"out({
    "ConfigEmbedding": {},
    "DiscoveryID": 0,
    "database": {
        "max_idle_connections": 10,
        "max_opened_connections": 10
    },
    "debug": {
        "skip_cert_verify": false
    },
    "discovery": {
        "url": "http://127.0.0.1:6011"
    },
    "http": {
        "body_stall_timeout": 30,
        "host": "127.0.0.1",
        "max_body_memory": 256,
        "max_body_size": 64,
        "max_header_size": 0,
        "max_running_requests": 512,
        "port": 6051,
        "read_timeout": 0,
        "write_stall_timeout": 30
    },
    "log": {
        "lvl": 4,
        "path": "/tmp/platform/database-clickhouse.log",
        "with_response": false
    },
    "module": {
        "back_url": "http://127.0.0.1:6051"
    },
    "path": {
        "tmp_storage": ""
    },
    "rabbit_mq": {
        "host": "127.0.0.1",
        "port": "5672",
        "user": "guest",
        "vhost": ""
    }
}
)out";

constexpr std::string_view kEveryKeyEndpoint =
    R"out({"DiscoveryID":18446744073709551615,"log":{"Lvl":6,"Path":"/var/log/a \"b\"\\c.log","WithResponse":true},)out"
    R"out("http":{"host":"0.0.0.0","port":7001,"max_header_size":2,"read_timeout":3153600000},)out"
    R"out("RabbitMQ":{"User":"u\u003c\u0026\u003e","Host":"broker.local","Port":"05673","VHost":"true"},)out"
    R"out("Path":{"TmpStoragePath":"/tmp/x: y"},)out"
    R"out("module":{"back_url":"http://10.0.0.5:6051/"},)out"
    R"out("discovery":{"url":""},)out"
    R"out("Database":{"MaxOpenedConnections":-1,"MaxIdleConnections":0},)out"
    R"out("Debug":{"SkipCertVerify":true}})out";

// Values are printed raw, with no quoting or escaping, so quotes, backslashes, ": " and an empty
// value appear as they are.
constexpr std::string_view kEveryKeyEnv = R"out(QUORVANE_PLUGIN_CLICKHOUSE_DISCOVERYID=18446744073709551615
QUORVANE_PLUGIN_CLICKHOUSE_LOG_LVL=6
QUORVANE_PLUGIN_CLICKHOUSE_LOG_PATH=/var/log/a "b"\c.log
QUORVANE_PLUGIN_CLICKHOUSE_LOG_WITH_RESPONSE=true
QUORVANE_PLUGIN_CLICKHOUSE_HTTP_HOST=0.0.0.0
QUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT=7001
QUORVANE_PLUGIN_CLICKHOUSE_HTTP_MAX_HEADER_SIZE=2
QUORVANE_PLUGIN_CLICKHOUSE_HTTP_MAX_BODY_SIZE=-1
QUORVANE_PLUGIN_CLICKHOUSE_HTTP_READ_TIMEOUT=3153600000
QUORVANE_PLUGIN_CLICKHOUSE_HTTP_BODY_STALL_TIMEOUT=-3153600000
QUORVANE_PLUGIN_CLICKHOUSE_HTTP_WRITE_STALL_TIMEOUT=7
QUORVANE_PLUGIN_CLICKHOUSE_HTTP_MAX_BODY_MEMORY=9223372036854775807
QUORVANE_PLUGIN_CLICKHOUSE_HTTP_MAX_RUNNING_REQUESTS=-9223372036854775808
QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_USER=u<&>
QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_HOST=broker.local
QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_PORT=05673
QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_VHOST=true
QUORVANE_PLUGIN_CLICKHOUSE_PATH_TMP_STORAGE=/tmp/x: y
QUORVANE_PLUGIN_CLICKHOUSE_MODULE_BACK_URL=http://10.0.0.5:6051/
QUORVANE_PLUGIN_CLICKHOUSE_DISCOVERY_URL=
QUORVANE_PLUGIN_CLICKHOUSE_DATABASE_MAX_OPENED_CONNECTIONS=-1
QUORVANE_PLUGIN_CLICKHOUSE_DATABASE_MAX_IDLE_CONNECTIONS=0
QUORVANE_PLUGIN_CLICKHOUSE_DEBUG_SKIP_CERT_VERIFY=true

)out";

// "/tmp/x: y" is quoted because ": " would start a mapping; "05673" and "true" are quoted to stay
// text. The log path with quotes and a backslash stays plain.
constexpr std::string_view kEveryKeyYaml = R"out(ConfigEmbedding: {}
DiscoveryID: 18446744073709551615
database:
    max_idle_connections: 0
    max_opened_connections: -1
debug:
    skip_cert_verify: true
discovery:
    url: ""
http:
    body_stall_timeout: -3153600000
    host: 0.0.0.0
    max_body_memory: 9223372036854775807
    max_body_size: -1
    max_header_size: 2
    max_running_requests: -9223372036854775808
    port: 7001
    read_timeout: 3153600000
    write_stall_timeout: 7
log:
    lvl: 6
    path: /var/log/a "b"\c.log
    with_response: true
module:
    back_url: http://10.0.0.5:6051/
path:
    tmp_storage: "/tmp/x: y"
rabbit_mq:
    host: broker.local
    port: "05673"
    user: u<&>
    vhost: "true"
)out";

// The quotes and backslash of the log path and the markup in the user are escaped as in the
// endpoint body.
constexpr std::string_view kEveryKeyJson = R"out({
    "ConfigEmbedding": {},
    "DiscoveryID": 18446744073709551615,
    "database": {
        "max_idle_connections": 0,
        "max_opened_connections": -1
    },
    "debug": {
        "skip_cert_verify": true
    },
    "discovery": {
        "url": ""
    },
    "http": {
        "body_stall_timeout": -3153600000,
        "host": "0.0.0.0",
        "max_body_memory": 9223372036854775807,
        "max_body_size": -1,
        "max_header_size": 2,
        "max_running_requests": -9223372036854775808,
        "port": 7001,
        "read_timeout": 3153600000,
        "write_stall_timeout": 7
    },
    "log": {
        "lvl": 6,
        "path": "/var/log/a \"b\"\\c.log",
        "with_response": true
    },
    "module": {
        "back_url": "http://10.0.0.5:6051/"
    },
    "path": {
        "tmp_storage": "/tmp/x: y"
    },
    "rabbit_mq": {
        "host": "broker.local",
        "port": "05673",
        "user": "u\u003c\u0026\u003e",
        "vhost": "true"
    }
}
)out";

class ShownConfiguration : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/config-shown-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Loads `file_text` (no file at all when empty) with an empty environment.
  void Load(Config& cfg, std::string_view file_text) {
    const std::string path = (dir_ / "c.json").string();
    if (!file_text.empty()) std::ofstream(path) << file_text;
    config_loader::LoadOptions options;
    // No variable is ever set, so only the file and the defaults decide the record; log messages
    // are discarded.
    options.lookup_env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    options.log = [](config_loader::LogLevel, std::string_view) {};
    auto st = Initialize(cfg, path, options);
    // Any conversion error fails the test with the loader's full message.
    ASSERT_TRUE(st) << st.error().Message();
  }

  fs::path dir_;
};

std::string EchoOutput(const Config& cfg, std::string_view format) {
  std::ostringstream out;
  Echo(cfg, format, out);
  return out.str();
}

struct Shown {
  std::string_view endpoint, env, yaml, json;
};

// Checks all four outputs; "json", "" and "xml" must all give the same JSON text.
void ExpectShown(const Config& cfg, const Shown& want) {
  EXPECT_EQ(EndpointJson(cfg), want.endpoint);
  EXPECT_EQ(EchoOutput(cfg, "env"), std::string(kEchoHeader) + std::string(want.env));
  EXPECT_EQ(EchoOutput(cfg, "yaml"), std::string(kEchoHeader) + std::string(want.yaml));
  for (std::string_view json_format : {"json", "", "xml"}) {
    EXPECT_EQ(EchoOutput(cfg, json_format), std::string(kEchoHeader) + std::string(want.json)) << json_format;
  }
}

// Expected outputs of a record that holds only the defaults.
constexpr Shown kDefaults{kDefaultEndpoint, kDefaultEnv, kDefaultYaml, kDefaultJson};
// Expected outputs after loading kEveryKeyFile.
constexpr Shown kEveryKey{kEveryKeyEndpoint, kEveryKeyEnv, kEveryKeyYaml, kEveryKeyJson};

TEST_F(ShownConfiguration, EndpointAndEveryEchoFormatAreByteForByte) {
  struct Case {
    std::string_view name;
    std::string_view file_text;
    Shown want;
  };
  const Case cases[] = {{"no file", "", kDefaults}, {"every key set", kEveryKeyFile, kEveryKey}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config cfg;
    Load(cfg, c.file_text);
    ExpectShown(cfg, c.want);
  }
}

TEST_F(ShownConfiguration, TheFullFileMovesEveryShownFieldAwayFromItsDefault) {
  // Read line by line, the two env dumps differ in every variable: a key the file misses would
  // show the same line twice.
  std::istringstream defaults{std::string(kDefaultEnv)}, every{std::string(kEveryKeyEnv)};
  std::string a, b;
  int variables = 0;
  while (std::getline(defaults, a) && std::getline(every, b)) {
    // The trailing empty lines of both dumps are skipped; they match and name no variable.
    if (a.empty() && b.empty()) continue;
    // Both dumps must list the variables in the same order for the line-by-line comparison to
    // hold.
    ASSERT_EQ(a.substr(0, a.find('=')), b.substr(0, b.find('=')));
    EXPECT_NE(a, b);
    ++variables;
  }
  // 23 shown variables; the password is checked on the record itself by the other tests.
  EXPECT_EQ(variables, 23);
}

// The constructor already holds every default, without Initialize or ApplyDefaults. The password
// appears in no output, so it is compared on the record directly.
TEST_F(ShownConfiguration, ANewRecordHoldsEveryDefaultBeforeAnyLoading) {
  Config cfg;
  ExpectShown(cfg, kDefaults);
  EXPECT_EQ(cfg.RabbitMQ.Password, "tovel");
}

// ApplyDefaults overwrites every field, including the password, not only fields the file left
// unset.
TEST_F(ShownConfiguration, ApplyingTheDefaultsPutsBackEveryField) {
  Config cfg;
  Load(cfg, kEveryKeyFile);
  ASSERT_EQ(cfg.RabbitMQ.Password, "p@ss-word");
  ApplyDefaults(cfg);
  ExpectShown(cfg, kDefaults);
  EXPECT_EQ(cfg.RabbitMQ.Password, "tovel");
}

}  // namespace
}  // namespace config
