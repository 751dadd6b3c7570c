/*
 * Pins the JSON shape of the plugin protocol records through json::Marshal and json::Unmarshal:
 * which key spellings are written and accepted, how absent, null and empty values appear, which
 * inputs are refused, and the order of keys. It also pins AuthenticationInfo's Base64 form,
 * UserIdText, and Base64 padding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tools/plugin-protocol/authentication.hpp"
#include "tools/plugin-protocol/base64.hpp"
#include "tools/plugin-protocol/plugin_protocol.hpp"

namespace plugin_protocol {
namespace {

// Only its address is used, as a context key other than the authentication one.
const char kOtherKey = 0;

TEST(RecordsTest, ColumnInfoWritesCapitalisedKeysAndReadsAnyCase) {
  GetColumnsResponse resp;
  resp.columns = std::vector<ColumnInfo>{{"a", "a", "UInt8", ColumnType::Number}};
  // Writing uses capitalised keys and the column type's number, here 1 for Number.
  EXPECT_EQ(json::Marshal(resp),
            R"({"columns":[{"Name":"a","Path":"a","Type":"UInt8","BaseType":1}],"progress_type":null})");

  LoadDataRequest req;
  // Reading matches keys regardless of case, so name, baseType and LIMIT all fill their fields;
  // base type 2 reads as Date.
  ASSERT_TRUE(json::Unmarshal(R"({"columns":[{"name":"x","path":"p","type":"String","baseType":2}],"LIMIT":5})", req));
  ASSERT_TRUE(req.columns.has_value());
  EXPECT_EQ((*req.columns)[0], (ColumnInfo{"x", "p", "String", ColumnType::Date}));
  EXPECT_EQ(req.limit, 5);
}

// An unset optional list writes null, an emplaced empty one writes [], and a plain vector writes
// [] even when never touched.
TEST(RecordsTest, AbsentListsAreNullAndEmptyListsAreEmpty) {
  GetColumnsResponse none;
  EXPECT_EQ(json::Marshal(none), R"({"columns":null,"progress_type":null})");
  GetColumnsResponse empty;
  empty.columns.emplace();
  EXPECT_EQ(json::Marshal(empty), R"({"columns":[],"progress_type":null})");
  EXPECT_EQ(json::Marshal(TableListResponse{}), R"({"rows":[],"total":0})");
}

TEST(RecordsTest, IrregularKeys) {
  EXPECT_EQ(json::Marshal(GetDSNResponse{"clickhouse://u@h:1/db"}), R"({"DSN":"clickhouse://u@h:1/db"})");

  DatasetListRequest snake;
  ASSERT_TRUE(json::Unmarshal(R"({"connect_fields":[{"name":"host","value":"h"}]})", snake));
  // The snake-case key is skipped without error, which leaves connectFields unset.
  EXPECT_FALSE(snake.connectFields.has_value());
  DatasetListRequest camel;
  ASSERT_TRUE(json::Unmarshal(R"({"connectFields":[{"name":"host","value":"h"}]})", camel));
  EXPECT_EQ(FieldByName(camel.connectFields, "host"), "h");
}

TEST(RecordsTest, InputRules) {
  GetRowsRequest req;
  req.limit = 9;
  // The unknown key with a nested object is skipped, and Order_By matches order_by.
  ASSERT_TRUE(json::Unmarshal(R"({"limit":null,"unknown":{"a":1},"Order_By":"x","sort_order":2})", req));
  EXPECT_EQ(req.limit, 9);  // null leaves the field as it was
  EXPECT_EQ(req.order_by, "x");
  EXPECT_EQ(req.sort_order, SortOrder::Desc);

  // Each of these is refused: a quoted number, a fraction for an integer, a string where a list is
  // due, and an out-of-range sort order.
  for (const char* body :
       {R"({"limit":"10"})", R"({"limit":1.5})", R"({"connect_fields":"h"})", R"({"sort_order":300})"}) {
    GetRowsRequest bad;
    EXPECT_FALSE(json::Unmarshal(body, bad)) << body;
  }
}

TEST(RecordsTest, DataTypeWritesNonFiniteFloatsAsNullAndSortsKeys) {
  DataChunk chunk;
  chunk.data.rows = std::vector<RowObject>{
      {{"b", json::Value(std::numeric_limits<double>::quiet_NaN())}, {"a", json::Value(std::int64_t{1})}},
      {{"f", json::Value(static_cast<double>(std::numeric_limits<float>::infinity()))}},
  };
  // Row keys come out sorted, and NaN or infinity is written as null.
  EXPECT_EQ(json::Marshal(chunk),
            R"({"data":[{"a":1,"b":null},{"f":null}],"progress":0,"total":0,"complete":false,"error":""})");

  DataChunk absent;
  absent.error = "boom";
  EXPECT_EQ(json::Marshal(absent), R"({"data":null,"progress":0,"total":0,"complete":false,"error":"boom"})");

  GetRowsResponse encoded;
  encoded.rows.encoded = std::vector<std::string>{R"([{"x")", R"(:1}])"};
  encoded.total = 1;
  // Encoded fragments are written back to back as the rows value: [{"x" then :1}] gives [{"x":1}].
  EXPECT_EQ(json::Marshal(encoded), R"({"rows":[{"x":1}],"total":1})");
}

TEST(RecordsTest, RuleKeysInOrder) {
  Rule rule;
  rule.limit = 5;
  // Keys follow the order of Rule::JsonFields; unset optionals write null and plain strings write
  // an empty string.
  EXPECT_EQ(json::Marshal(rule),
            R"({"table_name":null,"from_query":"","alias":"","foreign_key":null,"join_table":null,)"
            R"("join_column":null,"join_type":null,"with":null,"group":null,"column":null,"sort":null,)"
            R"("filter":null,"select":null,"limit":5,"offset":null})");
}

TEST(AuthenticationInfoTest, ToBase64EncodesCompactJson) {
  AuthenticationInfo info{.id = 7, .username = "a", .shared = false};
  // The keys come in the order id, username, shared, with no spaces; the check after this one pins
  // the exact text.
  EXPECT_EQ(info.ToBase64(), Base64Encode(R"({"id":7,"username":"a","shared":false})"));
  EXPECT_EQ(info.ToBase64(), "eyJpZCI6NywidXNlcm5hbWUiOiJhIiwic2hhcmVkIjpmYWxzZX0=");
  // The id is unsigned: the top of its range stays a positive number.
  AuthenticationInfo top{.id = 18446744073709551615ull, .username = "", .shared = true};
  EXPECT_EQ(top.ToBase64(), Base64Encode(R"({"id":18446744073709551615,"username":"","shared":true})"));
}

TEST(AuthenticationInfoTest, UserIdTextIsTheIdOfTheUserInTheContext) {
  struct Case {
    const char* name;
    rt::Context ctx;
    std::optional<std::string> want;
  };
  const rt::Context bare = rt::Context::Background();
  const rt::Context user = ContextWithAuthentication(bare, {.id = 42, .username = "ann", .shared = false});
  // A user with id 0 still yields "0", so the presence of a user decides, not a nonzero id; a
  // value layered above the user leaves the user visible.
  const Case cases[] = {
      {"no user", bare, std::nullopt},
      {"a user", user, "42"},
      {"a user further up", rt::WithValue(user, &kOtherKey, 1), "42"},
      {"the largest id", ContextWithAuthentication(bare, {.id = 18446744073709551615ull}), "18446744073709551615"},
      {"id zero", ContextWithAuthentication(bare, {}), "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(UserIdText(c.ctx), c.want) << c.name;
}

TEST(Base64Test, PadsToFourCharacterGroups) {
  EXPECT_EQ(Base64Encode(""), "");
  // One byte gives two characters and ==, two bytes give three and =, and three bytes need no
  // padding.
  EXPECT_EQ(Base64Encode("f"), "Zg==");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(Base64Encode("foo"), "Zm9v");
  EXPECT_EQ(Base64Encode("\xff\xfe"), "//4=");
}

}  // namespace
}  // namespace plugin_protocol
