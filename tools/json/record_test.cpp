/*
 * Checks json::Marshal and json::Unmarshal against records that list their members through a
 * static JsonFields() of json::Field entries, with kJsonName naming the record in error messages.
 * Writing follows the field list's order, while reading matches keys exactly first and then
 * case-insensitively, skips unknown keys, and stops after the first value. Each test starts from a
 * fresh record, so defaults such as hidden = "keep" show what reading left untouched. Error cases
 * compare whole messages or prefixes, which use Go-style type names and byte offsets into the
 * body.
 */
#include "tools/json/record.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Used alone and as the element type of Request's list and map fields; count defaults to zero,
// which the reads check when its key is absent.
struct Item {
  std::string name;
  std::int64_t count = 0;
  static constexpr std::string_view kJsonName = "Item";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &Item::name), json::Field("count", &Item::count));
  }
  // Lets the tests compare decoded items, and lists of them, against expected ones in one check.
  friend bool operator==(const Item&, const Item&) = default;
};

// Read and written as its underlying number: Desc writes 2, and 1 reads back as Asc.
enum class Order : std::uint8_t { None = 0, Asc = 1, Desc = 2 };

// Nested in Request; its capitalised keys still accept lowercase or all-caps input by case
// folding, as the case-insensitive reading test shows.
struct Column {
  std::string name;
  std::string type;
  static constexpr auto JsonFields() {
    // Capitalised keys, as some protocol records write them.
    return json::Fields(json::Field("Name", &Column::name), json::Field("Type", &Column::type));
  }
};

// Holds one field of each supported kind: strings, signed and unsigned integers of several widths,
// double, bool, enum, list, optionals, map, dynamic Value, raw text and a nested record.
struct Request {
  std::string search;
  std::int64_t limit = 0;
  std::int8_t small = 0;
  std::uint32_t unsigned_count = 0;
  double ratio = 0;
  bool flag = false;
  Order order = Order::None;
  std::vector<Item> items;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::int64_t> offset;
  std::optional<std::string> join_type;
  std::map<std::string, Item> by_name;
  json::Value any;
  json::RawMessage raw;
  Column column;
  // Mapped to the key "-", which is neither written nor read: output has no such member, and
  // reading a body with "-" and "hidden" keys leaves "keep" in place.
  std::string hidden = "keep";
  // The record name that error messages put before a field path, as in Request.items.count.
  static constexpr std::string_view kJsonName = "Request";
  static constexpr auto JsonFields() {
    // The order here is the order of keys in Marshal's output, whatever order a map would give.
    return json::Fields(json::Field("search", &Request::search), json::Field("limit", &Request::limit),
                        json::Field("small", &Request::small), json::Field("unsigned_count", &Request::unsigned_count),
                        json::Field("ratio", &Request::ratio), json::Field("flag", &Request::flag),
                        json::Field("order", &Request::order), json::Field("items", &Request::items),
                        json::Field("tags", &Request::tags), json::Field("offset", &Request::offset),
                        json::Field("join_type", &Request::join_type), json::Field("by_name", &Request::by_name),
                        json::Field("any", &Request::any), json::Field("raw", &Request::raw),
                        json::Field("column", &Request::column), json::Field("-", &Request::hidden));
  }
};

TEST(JsonRecord, WritesEveryFieldInDeclarationOrder) {
  Request r;
  r.search = "a<b";
  r.limit = -3;
  r.ratio = std::numeric_limits<double>::infinity();
  r.order = Order::Desc;
  r.items = {{"x", 1}};
  r.by_name = {{"z", {"z", 2}}, {"a", {"a", 1}}};
  r.any = json::Value(json::Object{{"k", 1.5}});
  r.column = {"c", "UInt8"};
  EXPECT_EQ(json::Marshal(r),
            R"({"search":"a\u003cb","limit":-3,"small":0,"unsigned_count":0,"ratio":null,"flag":false,)"
            R"("order":2,"items":[{"name":"x","count":1}],"tags":null,"offset":null,"join_type":null,)"
            R"("by_name":{"a":{"name":"a","count":1},"z":{"name":"z","count":2}},"any":{"k":1.5},"raw":null,)"
            R"("column":{"Name":"c","Type":"UInt8"}})");
}

// An empty but present optional list writes [] and a reset one writes null; items, a plain vector,
// writes [] when empty.
TEST(JsonRecord, DistinguishesAbsentFromEmptyLists) {
  Request r;
  r.tags = std::vector<std::string>{};
  EXPECT_NE(json::Marshal(r).find(R"("items":[],"tags":[],)"), std::string::npos);
  r.tags.reset();
  EXPECT_NE(json::Marshal(r).find(R"("tags":null,)"), std::string::npos);
}

// An exact key match wins even when a case-folded match for the other field came first; with no
// exact match, the first field in JsonFields order that matches case-insensitively takes the
// value, so NAME fills lower and upper stays empty.
TEST(JsonRecord, ReadsKeysRegardlessOfCaseWithExactMatchWinning) {
  struct Twin {
    std::string lower;
    std::string upper;
    static constexpr auto JsonFields() {
      return json::Fields(json::Field("name", &Twin::lower), json::Field("Name", &Twin::upper));
    }
  };
  Twin t;
  ASSERT_TRUE(json::Unmarshal(R"({"Name":"U","name":"l"})", t));
  EXPECT_EQ(t.lower, "l");
  EXPECT_EQ(t.upper, "U");

  Twin folded;
  ASSERT_TRUE(json::Unmarshal(R"({"NAME":"first fold match"})", folded));
  EXPECT_EQ(folded.lower, "first fold match");
  EXPECT_EQ(folded.upper, "");

  // Column's keys are capitalised, so lowercase name and uppercase TYPE both reach their fields
  // only by folding.
  Column c;
  ASSERT_TRUE(json::Unmarshal(R"({"name":"n","TYPE":"t"})", c));
  EXPECT_EQ(c.name, "n");
  EXPECT_EQ(c.type, "t");
}

// Reads 2^53 + 1 exactly into int64, the int8 minimum, and a uint32 above the int32 range; fills
// absent record members with defaults, skips unknown keys and the "-" key, and ignores the text
// after the first value.
TEST(JsonRecord, ReadsEveryKindOfField) {
  Request r;
  ASSERT_TRUE(json::Unmarshal(R"({"search":"s","limit":9007199254740993,"small":-128,"unsigned_count":4000000000,
      "ratio":1,"flag":true,"order":1,"items":[{"name":"a","count":2},{"name":"b"}],"tags":[],"offset":0,
      "join_type":"left","by_name":{"k":{"count":3}},"any":[1,"x",{"b":null}],"raw":{"a": [1, 2]},
      "column":{"Name":"c"},"unknown":{"deep":[1,2,3]},"-":"not a key","hidden":"x"} trailing garbage)",
                              r));
  EXPECT_EQ(r.search, "s");
  EXPECT_EQ(r.limit, 9007199254740993);
  EXPECT_EQ(r.small, -128);
  EXPECT_EQ(r.unsigned_count, 4000000000u);
  EXPECT_EQ(r.ratio, 1.0);
  EXPECT_TRUE(r.flag);
  EXPECT_EQ(r.order, Order::Asc);
  EXPECT_EQ(r.items, (std::vector<Item>{{"a", 2}, {"b", 0}}));
  ASSERT_TRUE(r.tags.has_value());
  EXPECT_TRUE(r.tags->empty());
  EXPECT_EQ(r.offset, 0);
  EXPECT_EQ(r.join_type, "left");
  // The map entry's absent name stays empty while count takes 3.
  EXPECT_EQ(r.by_name.at("k"), (Item{"", 3}));
  // Numbers in dynamic values are doubles.
  EXPECT_EQ(r.any, json::Value(json::Array{1.0, "x", json::Object{{"b", nullptr}}}));
  // The raw field keeps the value's text in compact form: the spaces inside the input are gone.
  EXPECT_EQ(r.raw.text, R"({"a":[1,2]})");
  EXPECT_EQ(r.column.name, "c");
  EXPECT_EQ(r.hidden, "keep");
}

// A null leaves a plain field as it was, resets an optional, empties the items vector, and gives a
// raw field the text null.
TEST(JsonRecord, NullLeavesPlainFieldsAndClearsOptionalOnes) {
  Request r;
  r.search = "before";
  r.limit = 7;
  r.flag = true;
  r.offset = 3;
  r.tags = std::vector<std::string>{"t"};
  r.items = {{"x", 1}};
  ASSERT_TRUE(json::Unmarshal(
      R"({"search":null,"limit":null,"flag":null,"offset":null,"tags":null,"items":null,"column":null,"raw":null})",
      r));
  EXPECT_EQ(r.search, "before");
  EXPECT_EQ(r.limit, 7);
  EXPECT_TRUE(r.flag);
  EXPECT_FALSE(r.offset.has_value());
  EXPECT_FALSE(r.tags.has_value());
  EXPECT_TRUE(r.items.empty());
  EXPECT_EQ(r.raw.text, "null");
}

// Each body must fail with this exact message: integer fields reject strings, fractions and
// exponent forms even when whole (1e2 reports 100), narrow types reject numbers past their range
// (int8 stops at 127, uint32 at 0), and failures inside nested values extend the path.
TEST(JsonRecord, RejectsValuesOfTheWrongType) {
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {R"({"items":"x"})", "json: cannot unmarshal string into struct field Request.items of type []Item"},
      {R"({"limit":"5"})", "json: cannot unmarshal string into struct field Request.limit of type int64"},
      {R"({"limit":1.5})", "json: cannot unmarshal number 1.5 into struct field Request.limit of type int64"},
      {R"({"limit":1e2})", "json: cannot unmarshal number 100 into struct field Request.limit of type int64"},
      {R"({"small":128})", "json: cannot unmarshal number 128 into struct field Request.small of type int8"},
      {R"({"unsigned_count":-1})",
       "json: cannot unmarshal number -1 into struct field Request.unsigned_count of type uint32"},
      {R"({"flag":1})", "json: cannot unmarshal number 1 into struct field Request.flag of type bool"},
      {R"({"ratio":"1"})", "json: cannot unmarshal string into struct field Request.ratio of type float64"},
      {R"({"tags":[1]})", "json: cannot unmarshal number 1 into struct field Request.tags of type string"},
      {R"({"offset":true})", "json: cannot unmarshal bool into struct field Request.offset of type int64"},
      {R"({"items":[{"name":"a"},{"count":"2"}]})",
       "json: cannot unmarshal string into struct field Request.items.count of type int64"},
      {R"({"by_name":[]})", "json: cannot unmarshal array into struct field Request.by_name of type map[string]Item"},
      {R"({"column":"c"})", "json: cannot unmarshal string into struct field Request.column of type record"},
      {R"([1])", "json: cannot unmarshal array into value of type Request"},
      // Numbers beyond the double range, which the parser reads as infinities.
      {R"({"ratio":1e400})",
       "json: cannot unmarshal number out of the float64 range into struct field Request.ratio of type float64"},
      {R"({"any":-1e400})",
       "json: cannot unmarshal number out of the float64 range into struct field Request.any of type float64"},
      {R"({"any":{"a":[1, 2e308]}})",
       "json: cannot unmarshal number out of the float64 range into struct field Request.any of type float64"},
      {R"({"any":)" + std::string(400, '9') + "}",
       "json: cannot unmarshal number out of the float64 range into struct field Request.any of type float64"},
  };
  // A fresh record for each case, so no case sees another's writes.
  for (const auto& c : cases) {
    Request r;
    auto s = json::Unmarshal(c.body, r);
    ASSERT_FALSE(s) << c.body;
    EXPECT_EQ(s.error().Message(), c.error) << c.body;
  }
}

// Only prefixes are checked: an empty or whitespace-only body gives EOF, a value cut off part way
// gives unexpected EOF, and 600 nested brackets exceed the depth limit.
TEST(JsonRecord, ReportsMalformedInputAsAStreamingDecoderDoes) {
  struct Case {
    std::string body;
    std::string prefix;
  };
  const Case cases[] = {
      {"", "EOF"},
      {" \n\t", "EOF"},
      {R"({"search":)", "unexpected EOF"},
      {R"({"limit":12)", "unexpected EOF"},
      {"[tru", "unexpected EOF"},
      {"{x}", "invalid character 'x' at offset 1"},
      {"}", "invalid character '}' at offset 0"},
      {std::string(600, '['), "exceeded max depth"},
  };
  for (const auto& c : cases) {
    Request r;
    auto s = json::Unmarshal(c.body, r);
    ASSERT_FALSE(s) << c.body;
    EXPECT_TRUE(s.error().Message().starts_with(c.prefix)) << c.body << " -> " << s.error().Message();
  }
}

TEST(JsonRecord, NamesALoneSurrogateEscapeAndWhereItIs) {
  struct Case {
    std::string body;
    std::string error;  // empty: reads
  };
  const std::string leading = " (a leading surrogate that no trailing surrogate follows)";
  const std::string trailing = " (a trailing surrogate that follows no leading surrogate)";
  const Case cases[] = {
      {R"({"name":"\ud800"})", "invalid string escape '\\ud800' at offset 9" + leading},
      {R"({"name":"\uD800x"})", "invalid string escape '\\uD800' at offset 9" + leading},
      {R"({"name":"\ud800\n"})", "invalid string escape '\\ud800' at offset 9" + leading},
      {R"({"name":"\ud800\u0041"})", "invalid string escape '\\ud800' at offset 9" + leading},
      {R"({"name":"\udbff\udbff\udc00"})", "invalid string escape '\\udbff' at offset 9" + leading},
      {R"({"name":"\udc00"})", "invalid string escape '\\udc00' at offset 9" + trailing},
      {R"({"name":"a\\\ud83d\ude00b\udfff"})", "invalid string escape '\\udfff' at offset 25" + trailing},
      {R"({"name":"\ud83d\ude00","count":1,"\ud800":2})", "invalid string escape '\\ud800' at offset 34" + leading},
      {R"({"name":"\"\\u\ud800 \\"})", "invalid string escape '\\ud800' at offset 14" + leading},
      // Not a surrogate's fault: the text stays as it was.
      {R"({"name":"\u12"})", "invalid character '\"' at offset 13 (expected hex digit)"},
      {R"({"name":"\ud83d\ude00","count":x})", "invalid character 'x' at offset 31 (syntax error)"},
      {R"({"name":"\ud83d\ude00 \\ud800"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Item i;
    auto s = json::Unmarshal(c.body, i);
    // An empty expected error means the body must read.
    if (c.error.empty()) {
      EXPECT_TRUE(s) << s.error().Message();
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().Message(), c.error);
    }
  }
  // Offsets count from the start of the body, also for a later value of a stream.
  json::ValueStream stream(R"(["\ud83d\ude00"] ["\ud800"])");
  ASSERT_TRUE(stream.Next());
  auto second = stream.Next();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(), "invalid string escape '\\ud800' at offset 19" + leading);
}

// For a record the later name replaces the earlier one; a dynamic object likewise keeps 2, read as
// a double.
TEST(JsonRecord, ARepeatedKeyKeepsItsLastValue) {
  Item i;
  ASSERT_TRUE(json::Unmarshal(R"({"name":"a","count":1,"name":"c"})", i));
  EXPECT_EQ(i.name, "c");
  json::Value v;
  ASSERT_TRUE(json::Unmarshal(R"({"k":1,"k":2})", v));
  EXPECT_EQ(v, json::Value(json::Object{{"k", 2.0}}));
}

TEST(JsonRecord, InvalidUtf8InInputIsReplacedOnOutput) {
  Item i;
  ASSERT_TRUE(json::Unmarshal("{\"name\":\"a\xff\"}", i));
  EXPECT_EQ(json::Marshal(i), R"({"name":"a\ufffd","count":0})");
}

// 2^53 + 1 has no exact double, so ratio gets the nearest one, 2^53; the dynamic field holds the
// uint64 maximum as a double too.
TEST(JsonRecord, LargeIntegersReadIntoFloatingAndDynamicFields) {
  Request r;
  ASSERT_TRUE(json::Unmarshal(R"({"ratio":9007199254740993,"any":18446744073709551615})", r));
  EXPECT_EQ(r.ratio, 9007199254740992.0);
  EXPECT_EQ(r.any, json::Value(18446744073709551615.0));
}

// Text after the first complete value is ignored, and a bare number reads into a plain integer.
TEST(JsonRecord, ReadsOnlyTheFirstValue) {
  Item i;
  ASSERT_TRUE(json::Unmarshal(R"({"name":"first"} {"name":"second"})", i));
  EXPECT_EQ(i.name, "first");
  std::int64_t n = 0;
  ASSERT_TRUE(json::Unmarshal("42", n));
  EXPECT_EQ(n, 42);
}

struct Inner {
  std::int64_t id = 0;
  static constexpr auto JsonFields() { return json::Fields(json::Field("id", &Inner::id)); }
};
struct Outer {
  Inner inner;
  std::string page;
  static constexpr auto JsonFields() {
    // Embedded splices Inner's fields into Outer's own object: reading matches id by folding (ID),
    // and writing puts id before page with no Inner key.
    return json::Fields(json::Embedded("Inner", &Outer::inner), json::Field("page", &Outer::page));
  }
};

TEST(JsonRecord, EmbeddedRecordsReadAndWriteAsTheOwnersFields) {
  Outer o;
  ASSERT_TRUE(json::Unmarshal(R"({"ID":5,"page":"p"})", o));
  EXPECT_EQ(o.inner.id, 5);
  EXPECT_EQ(json::Marshal(o), R"({"id":5,"page":"p"})");
}

// OmitEmpty drops an empty string and a default RawMessage; code has no OmitEmpty, so it is
// written even when empty.
TEST(JsonRecord, LeavesOutEmptyFieldsMarkedOmitEmpty) {
  struct Answer {
    std::string code;
    std::string error;
    json::RawMessage errors;
    static constexpr auto JsonFields() {
      return json::Fields(json::Field("code", &Answer::code), json::Field("error", &Answer::error).OmitEmpty(),
                          json::Field("errors", &Answer::errors).OmitEmpty());
    }
  };
  EXPECT_EQ(json::Marshal(Answer{}), R"({"code":""})");
  EXPECT_EQ(json::Marshal(Answer{"c", "e", {R"({"a":1})"}}), R"({"code":"c","error":"e","errors":{"a":1}})");
}

}  // namespace
