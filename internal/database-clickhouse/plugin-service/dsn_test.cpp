#include "internal/database-clickhouse/plugin-service/dsn.hpp"

#include <gtest/gtest.h>

namespace database_clickhouse::plugin_service {
namespace {

plugin_protocol::FieldValues Fields(std::vector<std::pair<std::string, std::string>> pairs) {
  std::vector<plugin_protocol::FieldValue> out;
  for (auto& [name, value] : pairs) out.push_back({.name = name, .value = value, .multi_value = std::nullopt});
  return out;
}

struct DsnCase {
  std::string name;
  plugin_protocol::FieldValues fields;
  std::string native;
  std::string http;
};

// The test log shows a case by its name, not as a dump of the struct's bytes.
void PrintTo(const DsnCase& c, std::ostream* os) { *os << c.name; }

class DsnTest : public testing::TestWithParam<DsnCase> {};

TEST_P(DsnTest, BuildsBothForms) {
  const ConnectSettings settings = ConnectSettings::FromFields(GetParam().fields);
  EXPECT_EQ(NativeDSN(settings), GetParam().native);
  EXPECT_EQ(HttpDSN(settings), GetParam().http);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DsnTest,
    testing::Values(
        DsnCase{"Plain",
                Fields({{"host", "ch"},
                        {"native-port", "9000"},
                        {"http-port", "8123"},
                        {"database", "db"},
                        {"login", "u"},
                        {"password", "p"}}),
                "clickhouse://u:p@ch:9000/db", "http://u:p@ch:8123/db"},
        DsnCase{"Ipv6HostInBrackets",
                Fields({{"host", "::1"}, {"native-port", "9000"}, {"database", "db"}, {"login", "u"}}),
                "clickhouse://u@[::1]:9000/db", "http://u@[::1]:/db"},
        DsnCase{"EmptyPasswordHasNoColon",
                Fields({{"host", "h"}, {"native-port", "1"}, {"http-port", "2"}, {"login", "u"}}),
                "clickhouse://u@h:1/", "http://u@h:2/"},
        DsnCase{"PortIsFallbackForNativeOnly", Fields({{"host", "h"}, {"port", "7"}, {"login", "u"}}),
                "clickhouse://u@h:7/", "http://u@h:/"},
        DsnCase{"SecureParametersSelectHttps",
                Fields({{"host", "h"},
                        {"native-port", "1"},
                        {"http-port", "2"},
                        {"login", "u"},
                        {"dsn-parameters", " ??secure=1 "}}),
                "clickhouse://u@h:1/?secure=1", "https://u@h:2/?secure=1"},
        DsnCase{"LoginAndPasswordEscapedAndTrimmed",
                Fields({{"host", "h"},
                        {"native-port", "1"},
                        {"http-port", "2"},
                        {"login", " a b@c "},
                        {"password", "p:w+d/%"},
                        {"database", "my db"}}),
                "clickhouse://a+b%40c:p%3Aw%2Bd%2F%25@h:1/my+db", "http://a+b%40c:p%3Aw%2Bd%2F%25@h:2/my+db"},
        DsnCase{"UnicodeWhiteSpaceIsTrimmedToo",
                Fields({{"host", "h"},
                        {"native-port", "1"},
                        {"http-port", "2"},
                        {"login", "\xC2\xA0u\xE3\x80\x80"},
                        {"password", "p\xC2\xA0"},
                        {"database",
                         "\xE2\x80\x83"
                         "db"}}),
                "clickhouse://u:p@h:1/db", "http://u:p@h:2/db"},
        DsnCase{
            "UnreservedBytesStay",
            Fields({{"host", "h"}, {"native-port", "1"}, {"http-port", "2"}, {"login", "A-z_0.9~"}, {"password", "é"}}),
            "clickhouse://A-z_0.9~:%C3%A9@h:1/", "http://A-z_0.9~:%C3%A9@h:2/"},
        // A blank around the host or a port would make a DSN that no client can parse.
        DsnCase{"HostAndPortsAreTrimmed",
                Fields({{"host", " h"}, {"native-port", " 1 "}, {"http-port", "2\t"}, {"login", "u"}}),
                "clickhouse://u@h:1/", "http://u@h:2/"},
        DsnCase{
            "OnlyQuestionMarksLeaveAnEmptyQuery",
            Fields({{"host", "h"}, {"native-port", "1"}, {"http-port", "2"}, {"login", "u"}, {"dsn-parameters", "??"}}),
            "clickhouse://u@h:1/?", "http://u@h:2/?"}),
    [](const auto& info) { return info.param.name; });

}  // namespace

// A failed comparison shows the fields rather than the bytes of the record.
void PrintTo(const ConnectSettings& s, std::ostream* os) {
  *os << "{host=" << testing::PrintToString(s.host) << " native_port=" << testing::PrintToString(s.native_port)
      << " http_port=" << testing::PrintToString(s.http_port) << " login=" << testing::PrintToString(s.login)
      << " password=" << testing::PrintToString(s.password) << " database=" << testing::PrintToString(s.database)
      << " parameters=" << testing::PrintToString(s.parameters) << "}";
}

namespace {

struct SettingsCase {
  std::string name;
  plugin_protocol::FieldValues fields;
  ConnectSettings want;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class ConnectSettingsTest : public testing::TestWithParam<SettingsCase> {};

TEST_P(ConnectSettingsTest, ReadsTheFormOnce) {
  EXPECT_EQ(ConnectSettings::FromFields(GetParam().fields), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ConnectSettingsTest,
    testing::Values(
        SettingsCase{"NoFormAtAll", std::nullopt, {}},
        SettingsCase{"EveryFieldTrimmed",
                     Fields({{"host", " h "},
                             {"native-port", " 9000"},
                             {"http-port", "8123 "},
                             {"login", "\tu"},
                             {"password", " p w "},
                             {"database", "db\n"},
                             {"dsn-parameters", " ?a=1 "}}),
                     {.host = "h",
                      .native_port = "9000",
                      .http_port = "8123",
                      .login = "u",
                      .password = "p w",
                      .database = "db",
                      .parameters = "?a=1"}},
        SettingsCase{"FirstFieldOfANameWins",
                     Fields({{"host", "a"}, {"host", "b"}, {"login", ""}, {"login", "u"}}),
                     {.host = "a"}},
        SettingsCase{
            "PortStandsInForAnEmptyNativePort", Fields({{"native-port", " "}, {"port", "7"}}), {.native_port = "7"}},
        SettingsCase{"NativePortWinsOverPort", Fields({{"port", "7"}, {"native-port", "9"}}), {.native_port = "9"}},
        SettingsCase{"UnknownFieldsIgnored", Fields({{"Host", "x"}, {"other", "y"}}), {}}),
    [](const auto& info) { return info.param.name; });

TEST(HttpSchemeTest, ReadsTheSecureParameter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "http"},
      {"?secure=1", "https"},
      {"?secure", "https"},
      {"?secure=", "https"},
      {"?secure=no", "http"},
      {"?secure=true", "https"},
      {"?secure=True", "https"},
      {"?secure=TRUE", "https"},
      {"?secure=T", "https"},
      {"?secure=0", "http"},
      {"?secure=false", "http"},
      {"?a=1&secure=t&secure=0", "https"},
      {"?secure=1;x", "http"},
      {"?%zz=1&secure=1", "https"},
      {"?other=1", "http"},
      {"?sec%75re=1", "https"},
      {"?secure=1\n", "http"},
  };
  for (const auto& [params, scheme] : cases) {
    EXPECT_EQ(HttpScheme(params), scheme) << params;
  }
}

}  // namespace
}  // namespace database_clickhouse::plugin_service
