/*
 * Tests the validator's failure paths and rules, and how the service wraps failures into the
 * validation-error answer. Records declare their fields with json::Fields, and each test compares
 * the exact failure list, tag and parameter included, or the message of a declaration defect.
 */
#include "tools/validation-service/validation_service.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tools/server-errors/service_error.hpp"

namespace {

using validation_service::Failure;
using validation_service::Validator;

const rt::Context kCtx = rt::Context::Background();

struct ArchiveIDUri {
  std::int64_t id = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("id", &ArchiveIDUri::id).Uri("id").Binding("required,gt=0"));
  }
};
// The embedded record's failures carry its declared name as a path prefix, as in ArchiveIDUri.id.
struct PageUri {
  ArchiveIDUri archive;
  std::int64_t page_name = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Embedded("ArchiveIDUri", &PageUri::archive),
                        json::Field("page_name", &PageUri::page_name).Uri("page_name").Binding("required,gt=0"));
  }
};

TEST(Validator, NamesFailuresByTheirPathWithoutTheTopRecord) {
  Validator v;
  // Zero fails required before gt is tried, so only required is reported; -1 passes required and
  // fails gt.
  EXPECT_EQ(v.Check(kCtx, PageUri{{5}, 0}), (std::vector<Failure>{{"page_name", "required", ""}}));
  EXPECT_EQ(v.Check(kCtx, PageUri{{-1}, 2}), (std::vector<Failure>{{"ArchiveIDUri.id", "gt", "0"}}));
  EXPECT_TRUE(v.Check(kCtx, PageUri{{1}, 1}).empty());
}

struct Item {
  std::string name;
  std::string value;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &Item::name), json::Field("value", &Item::value).Binding("required"));
  }
};
// A field named "-" is reported by its Name, one with an empty name by its Form name; unchecked
// has no dive, so its elements are not checked.
struct Body {
  std::vector<Item> connect_fields;
  std::vector<Item> unchecked;
  std::optional<Item> maybe;
  std::string hidden;
  std::string form_named;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("connect_fields", &Body::connect_fields).Binding("min=1,dive"),
                        json::Field("unchecked", &Body::unchecked), json::Field("maybe", &Body::maybe),
                        json::Field("-", &Body::hidden).Name("Hidden").Binding("required"),
                        json::Field("", &Body::form_named).Form("shown_as").Binding("required"));
  }
};

TEST(Validator, DivesIntoListsOnlyWhenAskedAndIntoNestedRecordsAlways) {
  Validator v;
  Body b;
  b.connect_fields = {{"host", "h"}, {"port", ""}};
  b.unchecked = {{"x", ""}};
  b.maybe = Item{"m", ""};
  b.hidden = "set";
  b.form_named = "set";
  // Only the second list element lacks a value, giving index 1 in the path; the present optional
  // record is visited too, while unchecked's bad element is not.
  EXPECT_EQ(v.Check(kCtx, b),
            (std::vector<Failure>{{"connect_fields.1.value", "required", ""}, {"maybe.value", "required", ""}}));
  Body empty;
  // With an empty list, min fails before dive is reached, and an absent optional record reports
  // nothing.
  EXPECT_EQ(
      v.Check(kCtx, empty),
      (std::vector<Failure>{{"connect_fields", "min", "1"}, {"Hidden", "required", ""}, {"shown_as", "required", ""}}));
}

struct Custom {
  std::string user;
  std::string pass;
  std::string text;
  json::RawMessage raw;
  std::optional<std::string> maybe_user;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("user", &Custom::user).Binding("username-custom"),
                        json::Field("pass", &Custom::pass).Binding("password-custom"),
                        json::Field("text", &Custom::text).Binding("not_only_spaces-custom"),
                        json::Field("raw", &Custom::raw).Binding("json_not_nil-custom"),
                        json::Field("maybe_user", &Custom::maybe_user).Binding("omitempty,username-custom"));
  }
};

TEST(Validator, CustomRules) {
  // The valid base value; each case changes one field of a copy through with.
  const Custom good{"j.doe_1-a", "P@ss!$#%1", " a ", {"{}"}, std::nullopt};
  struct Case {
    std::string name;
    Custom c;
    std::vector<Failure> want;
  };
  auto with = [&](auto change) {
    Custom c = good;
    change(c);
    return c;
  };
  // Empty text fails the character-set rules; no-break and ideographic spaces count as spaces,
  // while a non-ASCII letter counts as text. A raw value fails only when absent or exactly "null";
  // "0" and "" pass.
  const Case cases[] = {
      {"all valid", good, {}},
      {"user with a blank", with([](Custom& c) { c.user = "j doe"; }), {{"user", "username-custom", ""}}},
      {"empty user", with([](Custom& c) { c.user = ""; }), {{"user", "username-custom", ""}}},
      {"password with a blank", with([](Custom& c) { c.pass = "a b"; }), {{"pass", "password-custom", ""}}},
      {"password with a dot", with([](Custom& c) { c.pass = "a.b"; }), {{"pass", "password-custom", ""}}},
      {"blanks and a tab", with([](Custom& c) { c.text = "   \t"; }), {{"text", "not_only_spaces-custom", ""}}},
      {"empty text", with([](Custom& c) { c.text = ""; }), {{"text", "not_only_spaces-custom", ""}}},
      {"ideographic space", with([](Custom& c) { c.text = "\u3000\u00a0"; }), {{"text", "not_only_spaces-custom", ""}}},
      {"non-ascii letter", with([](Custom& c) { c.text = " é "; }), {}},
      {"absent raw", with([](Custom& c) { c.raw.text.reset(); }), {{"raw", "json_not_nil-custom", ""}}},
      {"null raw", with([](Custom& c) { c.raw.text = "null"; }), {{"raw", "json_not_nil-custom", ""}}},
      {"zero raw", with([](Custom& c) { c.raw.text = "0"; }), {}},
      {"empty present raw", with([](Custom& c) { c.raw.text = ""; }), {}},
      {"optional user present and bad",
       with([](Custom& c) { c.maybe_user = "a b"; }),
       {{"maybe_user", "username-custom", ""}}},
  };
  Validator v;
  for (const auto& c : cases) EXPECT_EQ(v.Check(kCtx, c.c), c.want) << c.name;
}

struct Export {
  std::string Kind;
  std::string Path;
  static constexpr auto JsonFields() {
    // Kind's Name is what excluded_unless-custom looks up; the failure itself is keyed by the json
    // name.
    return json::Fields(json::Field("kind", &Export::Kind).Name("Kind"),
                        json::Field("path", &Export::Path).Name("Path").Binding("excluded_unless-custom=Kind file"));
  }
};

TEST(Validator, ExcludedUnlessRequiresOrForbidsByTheOtherField) {
  struct Case {
    Export e;
    bool ok;
  };
  // With Kind "file" a Path is required; with any other kind it must be empty.
  const Case cases[] = {
      {{"file", ""}, false},
      {{"file", "/tmp/x"}, true},
      {{"db", "/tmp/x"}, false},
      {{"db", ""}, true},
  };
  Validator v;
  for (const auto& c : cases) {
    auto failures = v.Check(kCtx, c.e);
    EXPECT_EQ(failures.empty(), c.ok) << c.e.Kind << " / " << c.e.Path;
    if (!c.ok) {
      EXPECT_EQ(failures, (std::vector<Failure>{{"path", "excluded_unless-custom", "Kind file"}}));
    }
  }
}

// N selects one malformed rule text, so each instantiation is a distinct record type with its own
// declaration.
template <std::size_t N>
struct BadDecl {
  std::string Path;
  static constexpr std::string_view kRules[] = {"excluded_unless-custom=Kind", "excluded_unless-custom=Missing x",
                                                "no_such_rule", "gt=abc"};
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("path", &BadDecl::Path).Name("Path").Binding(kRules[N]));
  }
};

TEST(Validator, DeclarationDefectsAreUnrecoverable) {
  Validator v;
  // Returns the thrown logic_error's message, or "no failure" when Check does not throw.
  auto message = [&](auto rec) -> std::string {
    try {
      v.Check(kCtx, rec);
    } catch (const std::logic_error& e) {
      return e.what();
    }
    return "no failure";
  };
  EXPECT_EQ(message(BadDecl<0>{}), "Bad param for excluded_unless-custom Path, expected:FieldName fieldvalue");
  // The sibling lookup goes by declared Name, and no field is named Missing.
  EXPECT_EQ(message(BadDecl<1>{}), "Bad param for excluded_unless-custom Path, field Missing not found");
  EXPECT_EQ(message(BadDecl<2>{}), "Undefined validation function 'no_such_rule' on field 'Path'");
  EXPECT_EQ(message(BadDecl<3>{"x"}), "Bad param for gt Path: abc");
}

struct Sized {
  std::string s;
  std::int64_t n = 0;
  double d = 0;
  std::vector<int> list;
  std::string mode;
  std::optional<std::int64_t> limit;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("s", &Sized::s).Binding("min=2,max=3"), json::Field("n", &Sized::n).Binding("gte=-1,lt=10"),
        json::Field("d", &Sized::d).Binding("lte=0.5"), json::Field("list", &Sized::list).Binding("len=2"),
        json::Field("mode", &Sized::mode).Binding("omitempty,oneof=asc desc"),
        json::Field("limit", &Sized::limit).Binding("gt=0"));
  }
};

TEST(Validator, StandardRulesMeasureTextsByCharactersAndListsByLength) {
  Validator v;
  // The passing value sits on each boundary: two characters, -1, 0.5, two elements, an empty mode
  // skipped by omitempty, and limit 1.
  EXPECT_TRUE(v.Check(kCtx, Sized{"ёж", -1, 0.5, {1, 2}, "", 1}).empty());
  // Each field reports only its first failing rule: n passes gte=-1 and fails lt=10, "up" is not
  // among the options, and the absent limit fails gt without being compared.
  EXPECT_EQ(v.Check(kCtx, Sized{"a", 10, 0.6, {1}, "up", std::nullopt}),
            (std::vector<Failure>{{"s", "min", "2"},
                                  {"n", "lt", "10"},
                                  {"d", "lte", "0.5"},
                                  {"list", "len", "2"},
                                  {"mode", "oneof", "asc desc"},
                                  {"limit", "gt", "0"}}));
}

TEST(ValidationService, AnswersValidationErrorWithOneEntryPerField) {
  validation_service::ValidationService svc;
  // Both ids are zero, so both fields fail required, each becoming one entry with the rule as key
  // and its parameter as condition.
  auto s = svc.Validate(kCtx, PageUri{{0}, 0});
  ASSERT_FALSE(s);
  const auto* se = server_errors::FindServiceError(s.error());
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(server_errors::ToString(se->Type), "validation error");
  EXPECT_EQ(se->Title, "Validation request error");
  EXPECT_EQ(se->Message, "validation error");
  EXPECT_EQ(se->HttpCode, 400);
  EXPECT_FALSE(se->SourceError);
  EXPECT_EQ(se->Errors.text,
            R"({"ArchiveIDUri.id":{"key":"required","condition":""},"page_name":{"key":"required","condition":""}})");

  EXPECT_TRUE(svc.Validate(kCtx, PageUri{{1}, 1}));
  // A value that is not a record is not validated and gives success.
  EXPECT_TRUE(svc.Validate(kCtx, std::string("not a record")));
}

TEST(ValidationService, ValidatesSingleValuesAndRecordLevelRules) {
  validation_service::ValidationService svc;
  // A single value has no field name, so its failure is keyed by the empty string; required fails
  // first and ends the check before gt.
  auto s = svc.ValidateVar(kCtx, std::int64_t{0}, "required,gt=0");
  ASSERT_FALSE(s);
  EXPECT_EQ(server_errors::FindServiceError(s.error())->Errors.text, R"({"":{"key":"required","condition":""}})");
  EXPECT_TRUE(svc.ValidateVar(kCtx, std::int64_t{3}, "required,gt=0"));

  // Export's own field rules pass here because an empty Path is allowed when Kind is not "file",
  // so only the record-level reports remain.
  svc.RegisterStructValidation<Export>([](const rt::Context&, const Export& e, validation_service::StructLevel& sl) {
    if (e.Kind.empty()) sl.ReportError("kind", "required");
    // The second report under the same key replaces the first in the answer.
    if (e.Kind.empty()) sl.ReportError("kind", "later_wins", "x");
  });
  s = svc.Validate(kCtx, Export{"", ""});
  ASSERT_FALSE(s);
  EXPECT_EQ(server_errors::FindServiceError(s.error())->Errors.text,
            R"({"kind":{"key":"later_wins","condition":"x"}})");
}

}  // namespace
