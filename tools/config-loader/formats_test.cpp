/*
 * Tests format selection and each reader's rules by looking up dotted key paths in the parsed
 * tree. TextAt renders each found value with a type tag, which lets a test tell an integer from
 * text and an absent key from an empty one.
 */
#include "tools/config-loader/formats.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace config_loader {
namespace {

// Text comes back bare, integers and booleans tagged, and any double as just "double". A missing
// key gives "<absent>", and every other kind, unsigned integers included, gives "<other>".
std::string TextAt(const Object& root, std::string_view key) {
  const Value* v = Find(root, key);
  if (v == nullptr) return "<absent>";
  if (auto* s = std::get_if<std::string>(&v->data)) return *s;
  if (auto* i = std::get_if<std::int64_t>(&v->data)) return "int:" + std::to_string(*i);
  if (auto* b = std::get_if<bool>(&v->data)) return *b ? "bool:true" : "bool:false";
  if (std::holds_alternative<double>(v->data)) return "double";
  return "<other>";
}

// Dots in directory names are ignored and "-" has no extension.
TEST(ConfigFormat, IsTheExtensionOfTheLastPathElement) {
  EXPECT_EQ(FormatOfPath("/etc/a.b/config.yaml"), "yaml");
  EXPECT_EQ(FormatOfPath("/etc/a.b/config"), "");
  EXPECT_EQ(FormatOfPath("config.tar.toml"), "toml");
  EXPECT_EQ(FormatOfPath("-"), "");
  EXPECT_TRUE(IsSupportedFormat("tfvars"));
  EXPECT_FALSE(IsSupportedFormat("conf"));
  EXPECT_EQ(ParseConfig("conf", "").error().Message(), "Unsupported Config Type \"conf\"");
  EXPECT_EQ(ParseConfig("", "").error().Message(), "Unsupported Config Type \"\"");
}

TEST(ConfigFormat, KeysMatchWithoutRegardToCaseAndFlatDottedKeysCount) {
  // Lookups ignore case, and a flat dotted key "log.LVL" is found as "log.lvl". A null leaves the
  // key absent. "x" and "X" collide, and the later one wins.
  auto json = ParseJson(R"({"HTTP": {"Port": 6052}, "log.LVL": "5", "a": {"b": null}, "x": 1, "X": 2})");
  ASSERT_TRUE(json);
  EXPECT_EQ(TextAt(*json, "http.port"), "int:6052");
  EXPECT_EQ(TextAt(*json, "log.lvl"), "5");
  EXPECT_EQ(TextAt(*json, "a.b"), "<absent>");  // null keeps the default
  EXPECT_EQ(TextAt(*json, "x"), "int:2");       // the later spelling wins
}

TEST(ConfigFormat, YamlKeepsQuotedTextAsTextAndResolvesPlainScalars) {
  // 0x17A4 is 6052, so plain YAML scalars take the literal notation. The quoted "5672" stays text,
  // and ~ is null, so its key is absent.
  auto yaml =
      ParseYaml("http:\n  port: 0x17A4\nrabbit_mq:\n  port: \"5672\"\n  vhost: ~\nlog:\n  with_response: true\n");
  ASSERT_TRUE(yaml) << yaml.error().Message();
  EXPECT_EQ(TextAt(*yaml, "http.port"), "int:6052");
  EXPECT_EQ(TextAt(*yaml, "rabbit_mq.port"), "5672");
  EXPECT_EQ(TextAt(*yaml, "rabbit_mq.vhost"), "<absent>");
  EXPECT_EQ(TextAt(*yaml, "log.with_response"), "bool:true");
}

TEST(ConfigFormat, YamlMergeKeyAddsTheEntriesTheMappingDoesNotHaveItself) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> want;  // key path, TextAt
  };
  // The merge key rules traced: a mapping's own keys beat merged ones wherever << appears. Within
  // a merged sequence the earlier mapping wins. A group is replaced whole, not merged deeply. Keys
  // collide without regard to case, and merges nest.
  const Case cases[] = {
      {"own keys win, before or after the merge key",
       "base: &b {host: h, port: 1}\nhttp:\n  port: 2\n  <<: *b\nlog:\n  <<: *b\n  port: 3\n",
       {{"http.host", "h"}, {"http.port", "int:2"}, {"log.host", "h"}, {"log.port", "int:3"}}},
      {"of a sequence of mappings the earlier wins",
       "a: &a {port: 1}\nb: &b {port: 2, host: x}\nhttp: {<<: [*a, *b]}\n",
       {{"http.port", "int:1"}, {"http.host", "x"}}},
      {"an own group replaces the merged group whole",
       "d: &d {tls: {cert: c, key: k}}\nhttp: {<<: *d, tls: {cert: mine}}\n",
       {{"http.tls.cert", "mine"}, {"http.tls.key", "<absent>"}}},
      {"keys are compared without regard to case",
       "d: &d {Port: 1, TLS: {key: k}}\nhttp: {<<: *d, port: 2, tls: {}}\n",
       {{"http.port", "int:2"}, {"http.tls.key", "<absent>"}}},
      {"an inline mapping merges too", "http: {<<: {port: 7}}\n", {{"http.port", "int:7"}}},
      {"merged mappings may merge in turn",
       "a: &a {x: 1}\nb: &b {<<: *a, y: 2}\nhttp: {<<: *b, z: 3}\n",
       {{"http.x", "int:1"}, {"http.y", "int:2"}, {"http.z", "int:3"}}},
      {"at the top of the document", "<<: {DiscoveryID: 7}\n", {{"DiscoveryID", "int:7"}}},
      {"an empty sequence merges nothing", "http: {<<: [], port: 1}\n", {{"http.port", "int:1"}}},
      {"a quoted << is an ordinary key", "http: {\"<<\": {port: 1}}\n", {{"http.port", "<absent>"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto yaml = ParseYaml(c.text);
    ASSERT_TRUE(yaml) << yaml.error().Message();
    for (const auto& [key, want] : c.want) EXPECT_EQ(TextAt(*yaml, key), want) << key;
  }
  // A scalar, a sequence holding a scalar and an empty value are all refused with the same
  // message.
  for (const char* bad : {"http: {<<: 5}\n", "a: &a {x: 1}\nhttp: {<<: [*a, 5]}\n", "http: {<<: }\n"}) {
    auto yaml = ParseYaml(bad);
    ASSERT_FALSE(yaml) << bad;
    EXPECT_EQ(yaml.error().Message(),
              "While parsing config: yaml: the merge key << takes a mapping or a sequence of mappings");
  }
}

TEST(ConfigFormat, PropertiesFollowTheirLineRules) {
  auto props = ParseProperties(
      "# comment\n! also a comment\n  http.port = 6052\nlog.path: /var/log/a\\\n    b.log\nrabbit_mq.user "
      "guest\\u0041\n"
      "rabbit_mq.vhost=\nkey\\=with\\:sep = v\n");
  ASSERT_TRUE(props);
  EXPECT_EQ(TextAt(*props, "http.port"), "6052");
  EXPECT_EQ(TextAt(*props, "log.path"), "/var/log/ab.log");
  EXPECT_EQ(TextAt(*props, "rabbit_mq.user"), "guestA");
  EXPECT_EQ(TextAt(*props, "rabbit_mq.vhost"), "");
  EXPECT_EQ(TextAt(*props, "key=with:sep"), "v");
}

TEST(ConfigFormat, DotenvReadsQuotesCommentsAndExport) {
  // The export prefix is dropped. Double quotes keep inner spaces, single quotes keep "#", and an
  // unquoted " #" starts a comment. A line without "=" or with an unclosed quote fails.
  auto env = ParseDotenv(
      "# top\nexport HTTP.PORT=6052\nlog.path=\"/tmp/a b.log\" # note\nrabbit_mq.vhost='x#y'\nrabbit_mq.user=me # c\n");
  ASSERT_TRUE(env) << env.error().Message();
  EXPECT_EQ(TextAt(*env, "http.port"), "6052");
  EXPECT_EQ(TextAt(*env, "log.path"), "/tmp/a b.log");
  EXPECT_EQ(TextAt(*env, "rabbit_mq.vhost"), "x#y");
  EXPECT_EQ(TextAt(*env, "rabbit_mq.user"), "me");
  EXPECT_FALSE(ParseDotenv("JUSTAWORD\n"));
  EXPECT_FALSE(ParseDotenv("A=\"open\n"));
}

TEST(ConfigFormat, IniSectionsBecomeGroups) {
  // Keys before the first section sit at the top level. Values are text with their quotes removed,
  // ";" begins a comment, and ":" also separates. An unclosed section header or a key without a
  // value fails.
  auto ini = ParseIni("DiscoveryID = 7\n; c\n[HTTP]\nport = 6052\nhost = \"0.0.0.0\"\n[rabbit_mq]\nvhost: v ; note\n");
  ASSERT_TRUE(ini) << ini.error().Message();
  EXPECT_EQ(TextAt(*ini, "discoveryid"), "7");
  EXPECT_EQ(TextAt(*ini, "http.port"), "6052");
  EXPECT_EQ(TextAt(*ini, "http.host"), "0.0.0.0");
  EXPECT_EQ(TextAt(*ini, "rabbit_mq.vhost"), "v");
  EXPECT_FALSE(ParseIni("[http\n"));
  EXPECT_FALSE(ParseIni("[http]\nport\n"));
}

TEST(ConfigFormat, HclAcceptsFlatAndBlockForms) {
  // A quoted dotted name stays one flat key. Blocks and object values both make groups, and a
  // block label adds a level (database.pool.size). Numbers are integers. The bad inputs are
  // unclosed blocks, strings or lists, a missing value and a missing "=".
  auto hcl = ParseHcl(R"(
    # flat attributes
    DiscoveryID = 7
    "rabbit_mq.vhost" = "v"
    http {
      port = 6052   // block form
      host = "0.0.0.0"
    }
    log = { lvl = 5, with_response = true }
    /* a block with a label */
    database "pool" { size = 3 }
    list = [1, 2, "three"]
  )");
  ASSERT_TRUE(hcl) << hcl.error().Message();
  EXPECT_EQ(TextAt(*hcl, "DiscoveryID"), "int:7");
  EXPECT_EQ(TextAt(*hcl, "rabbit_mq.vhost"), "v");
  EXPECT_EQ(TextAt(*hcl, "http.port"), "int:6052");
  EXPECT_EQ(TextAt(*hcl, "http.host"), "0.0.0.0");
  EXPECT_EQ(TextAt(*hcl, "log.lvl"), "int:5");
  EXPECT_EQ(TextAt(*hcl, "log.with_response"), "bool:true");
  EXPECT_EQ(TextAt(*hcl, "database.pool.size"), "int:3");
  for (const char* bad : {"http {", "port = ", "port = \"open", "port 6052", "a = [1, 2"}) {
    EXPECT_FALSE(ParseHcl(bad)) << bad;
  }
}

TEST(ConfigFormat, MalformedStructuredFilesAreErrors) {
  EXPECT_FALSE(ParseJson("{\"http\": "));
  // JSON and YAML documents must be mappings at the top level; a list is refused.
  EXPECT_FALSE(ParseJson("[1, 2]"));
  EXPECT_FALSE(ParseYaml("http: [1, 2\n"));
  EXPECT_FALSE(ParseYaml("- a\n- b\n"));
  EXPECT_FALSE(ParseToml("[http\nport = 1\n"));
  auto toml = ParseToml("DiscoveryID = 7\n[HTTP]\nPort = 6052\n[rabbit_mq]\nport = \"5672\"\n");
  ASSERT_TRUE(toml);
  EXPECT_EQ(TextAt(*toml, "http.port"), "int:6052");
  EXPECT_EQ(TextAt(*toml, "rabbit_mq.port"), "5672");
}

}  // namespace
}  // namespace config_loader
