/*
 * Tests that transformation chains change text as written and that Sanitize applies declared mods
 * through optional and nested record fields.
 */
#include "tools/validation-service/field_transformer.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FieldTransformer, AppliesTransformationsInOrder) {
  struct Case {
    std::string in;
    std::string mods;
    std::string want;
  };
  // Each case runs one chain on a fresh copy; the last one checks that trim runs before lcase.
  const Case cases[] = {
      {"  a b \t", "trim", "a b"},
      {"  a ", "ltrim", "a "},
      {"  a ", "rtrim", "  a"},
      {"MiXed", "lcase", "mixed"},
      {"MiXed", "ucase", "MIXED"},
      {"word", "ucfirst", "Word"},
      {"hello big world", "title", "Hello Big World"},
      {"user_name id", "camel", "userNameId"},
      {"UserName ID", "snake", "user_name_id"},
      {"Hello, World!", "slug", "hello-world"},
      {"pre_value", "tprefix=pre_", "value"},
      {"value.json", "tsuffix=.json", "value"},
      {"abcdef", "substr=1-3", "bc"},
      {"abcdef", "substr=4", "ef"},
      {"a1b2", "strip_alpha", "12"},
      {"a1b2", "strip_num", "ab"},
      {"a.b,c!", "strip_punctuation", "abc"},
      {"", "default=x", "x"},
      {"y", "default=x", "y"},
      {"y", "set=z", "z"},
      {"y", "empty", ""},
      {"  Mixed  ", "trim,lcase", "mixed"},
  };
  for (const auto& c : cases) {
    std::string v = c.in;
    ASSERT_TRUE(validation_service::ApplyMods(v, c.mods)) << c.mods;
    EXPECT_EQ(v, c.want) << c.mods;
  }
  // trim succeeds first, so the error names only the unknown second rule.
  std::string v = "x";
  auto s = validation_service::ApplyMods(v, "trim,nope");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "unregistered transformation 'nope'");
}

// Inner's mods run when Sanitize reaches Outer's inner member, which declares none of its own.
struct Inner {
  std::string name;
  static constexpr auto JsonFields() { return json::Fields(json::Field("name", &Inner::name).Mod("trim,ucase")); }
};
// plain has no mod and so stays padded; n is an integer without mods, which Sanitize must pass
// without error.
struct Outer {
  std::string plain;
  std::optional<std::string> maybe;
  Inner inner;
  std::int64_t n = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("plain", &Outer::plain), json::Field("maybe", &Outer::maybe).Mod("trim"),
                        json::Field("inner", &Outer::inner), json::Field("n", &Outer::n));
  }
};

TEST(FieldTransformer, SanitizesDeclaredFieldsOfNestedRecords) {
  Outer o{" keep ", " t ", {" x "}, 1};
  ASSERT_TRUE(validation_service::Sanitize(o));
  EXPECT_EQ(o.plain, " keep ");
  EXPECT_EQ(o.maybe, "t");
  EXPECT_EQ(o.inner.name, "X");
  // A plain string is not a record, so Sanitize leaves it unchanged and reports success.
  std::string not_a_record = " x ";
  EXPECT_TRUE(validation_service::Sanitize(not_a_record));
}

}  // namespace
