/*
 * Checks that the config readers keep the bounds of tree_budget.hpp. The nesting test builds each
 * nesting spelling of JSON, YAML, TOML and HCL at exactly kMaxNesting levels, one level deeper and
 * far deeper. It expects the first to read, finding 7 where a path is given, and the other two to
 * fail with the same depth message. Further tests check that TOML strings, comments, floats and
 * dates add no nesting, that the line formats keep very long dotted keys flat, and that YAML
 * aliases read within the value and text bounds while loops and expansions past them are refused.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tools/config-loader/formats.hpp"
#include "tools/config-loader/tree_budget.hpp"

namespace config_loader {
namespace {

// Puts `separator` only between copies, so Repeat("a", 3, ".") is "a.a.a"; an `n` of 0 or less
// gives the empty string.
std::string Repeat(std::string_view part, int n, std::string_view separator = "") {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += separator;
    out += part;
  }
  return out;
}

// "a.a.a...", `n` parts.
std::string DottedPath(int n) { return Repeat("a", n, "."); }

// Each document holds `n` arrays or objects inside one another, the root object included, and
// the scalar 7 in the innermost one. `path` is where 7 is found when the innermost holders are
// objects (empty when they are lists). `far` is a depth far past the bound that the document
// can still be written at.
struct NestingCase {
  std::string format;
  std::function<std::string(int n)> document;
  std::function<std::string(int n)> path;
  // Depth used in the third step of the nesting test; a case lowers it where its text would grow
  // too large at 100'000.
  int far = 100'000;
};

// Each document counts the root object as one level, so `n` holders means `n - 1` nested inside
// it. The JSON object case at n = 3 is {"a":{"a":{"x":7}}}, with path "a.a.x". Inline-table and
// flow cases start with a root key and spell out the innermost holder, hence `n - 2`. The array
// cases have no path, because 7 sits in a list.
const NestingCase kNestingCases[] = {
    {"json", [](int n) { return Repeat("{\"a\":", n - 1) + "{\"x\":7}" + Repeat("}", n - 1); },
     [](int n) { return DottedPath(n - 1) + ".x"; }},
    {"json", [](int n) { return "{\"a\":" + Repeat("[", n - 1) + "7" + Repeat("]", n - 1) + "}"; }, nullptr},
    {"yaml", [](int n) { return "a: " + Repeat("{a: ", n - 2) + "{x: 7}" + Repeat("}", n - 2) + "\n"; },
     [](int n) { return DottedPath(n - 1) + ".x"; }},
    {"yaml",
     [](int n) {
       // Line i is indented by i spaces, so n = 3 gives "a:\n a:\n  x: 7\n". The text grows as
       // about n²/2 bytes: some 4.5 million at the 3'000 set below, against about 5 billion at
       // 100'000.
       std::string doc;
       for (int i = 0; i < n - 1; ++i) doc += std::string(static_cast<std::size_t>(i), ' ') + "a:\n";
       return doc + std::string(static_cast<std::size_t>(n - 1), ' ') + "x: 7\n";
     },
     [](int n) { return DottedPath(n - 1) + ".x"; }, 3'000},
    {"yaml", [](int n) { return "a: " + Repeat("[", n - 1) + "7" + Repeat("]", n - 1) + "\n"; }, nullptr},
    {"toml", [](int n) { return DottedPath(n - 1) + ".x = 7\n"; }, [](int n) { return DottedPath(n - 1) + ".x"; }},
    {"toml", [](int n) { return "[" + DottedPath(n - 1) + "]\nx = 7\n"; },
     [](int n) { return DottedPath(n - 1) + ".x"; }},
    {"toml", [](int n) { return "a = " + Repeat("[", n - 1) + "7" + Repeat("]", n - 1) + "\n"; }, nullptr},
    {"toml", [](int n) { return Repeat("\"a\"", n - 1, " . ") + ".x = 7\n"; },
     [](int n) { return DottedPath(n - 1) + ".x"; }},
    {"toml", [](int n) { return "a = " + Repeat("{ a = ", n - 2) + "{ x = 7 }" + Repeat(" }", n - 2) + "\n"; },
     [](int n) { return DottedPath(n - 1) + ".x"; }},
    {"hcl", [](int n) { return "a = " + Repeat("{ a = ", n - 2) + "{ x = 7 }" + Repeat(" }", n - 2) + "\n"; },
     [](int n) { return DottedPath(n - 1) + ".x"; }},
    {"hcl", [](int n) { return Repeat("a {", n - 1) + " x = 7 " + Repeat("}", n - 1) + "\n"; },
     [](int n) { return DottedPath(n - 1) + ".x"; }},
    {"hcl", [](int n) { return "a " + Repeat("\"a\" ", n - 2) + "{ x = 7 }\n"; },
     [](int n) { return DottedPath(n - 1) + ".x"; }},
    {"hcl", [](int n) { return "a = " + Repeat("[", n - 1) + "7" + Repeat("]", n - 1) + "\n"; }, nullptr},
};

TEST(ConfigTreeBounds, NestingUpToTheLimitReadsAndDeeperIsRefusedInEveryNestingFormat) {
  for (std::size_t i = 0; i < std::size(kNestingCases); ++i) {
    const NestingCase& c = kNestingCases[i];
    SCOPED_TRACE(c.format + " case " + std::to_string(i));
    // Exactly 64 levels must read; the refusal starts at 65.
    const auto at_limit = ParseConfig(c.format, c.document(kMaxNesting));
    ASSERT_TRUE(at_limit) << at_limit.error().Message();
    // List cases have no path, so for them only the parse is checked.
    if (c.path) {
      const Value* v = Find(*at_limit, c.path(kMaxNesting));
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(std::get<std::int64_t>(v->data), 7);
    }
    const auto past = ParseConfig(c.format, c.document(kMaxNesting + 1));
    ASSERT_FALSE(past);
    // The same wording for every format ties each reader to TreeBudget::TooDeep, whether the
    // budget or the format's parser refuses first.
    EXPECT_EQ(past.error().Message(), "While parsing config: nested deeper than 64 levels");
    // Far deeper: refused the same way, without exhausting the stack, whether the bound or the
    // format's own parser finds it first.
    const auto far = ParseConfig(c.format, c.document(c.far));
    ASSERT_FALSE(far);
    EXPECT_EQ(far.error().Message(), "While parsing config: nested deeper than 64 levels");
  }
}

// Dots, brackets and braces appear inside basic, literal and multi-line strings and in a comment,
// followed by 200 floats and a date with a fraction. None of them may count as keys or nesting,
// and the table after them must still read.
TEST(ConfigTreeBounds, TomlTextInStringsAndCommentsIsNoNesting) {
  const std::string dots = Repeat("a", 200, ".");
  const std::string brackets = Repeat("[{", 200);
  // Four closing quotes end the multi-line basic string with one quote as content; five end the
  // multi-line literal string with two. The newline right after the opening quotes of `multi` is
  // not part of its value.
  const std::string text = "basic = \"" + dots + brackets + "\\\"" + dots + "\"\n" + "literal = '" + dots + brackets +
                           "'\n" + "multi = \"\"\"\n" + dots + "\n" + brackets + "\"\"\"\"\n" + "multi_literal = '''" +
                           dots + "\n" + brackets + "''''' # " + dots + brackets + "\n" + "floats = [" +
                           Repeat("1.5", 200, ", ") + "]\n" +
                           "when = 1979-05-27T07:32:00.999999Z\n"
                           "[http]\nport = 6052\n";
  auto tree = ParseToml(text);
  ASSERT_TRUE(tree) << tree.error().Message();
  // Reading http.port shows that the table header after all the strings was still found.
  EXPECT_EQ(std::get<std::int64_t>(Find(*tree, "http.port")->data), 6052);
  EXPECT_EQ(std::get<std::string>(Find(*tree, "basic")->data), dots + brackets + "\"" + dots);
  EXPECT_EQ(std::get<std::string>(Find(*tree, "multi")->data), dots + "\n" + brackets + "\"");
  EXPECT_EQ(std::get<std::string>(Find(*tree, "multi_literal")->data), dots + "\n" + brackets + "''");
}

// A 2000-part dotted key, far past 64 levels, must read as one flat key. Find matches it whole
// because a key may hold dots.
TEST(ConfigTreeBounds, LineFormatsStayFlatWhateverTheirKeysHold) {
  const std::string key = DottedPath(2000);
  for (const char* format : {"properties", "dotenv", "ini"}) {
    SCOPED_TRACE(format);
    // INI uses the key both as its section and as the key inside it, so the lookup path is
    // key.key. Line formats keep values as text, so 7 reads as "7".
    std::string text = std::string(format) == "ini" ? "[" + key + "]\n" + key + " = 7\n" : key + "=7\n";
    auto tree = ParseConfig(format, text);
    ASSERT_TRUE(tree) << tree.error().Message();
    const Value* v = Find(*tree, std::string(format) == "ini" ? key + "." + key : key);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::get<std::string>(v->data), "7");
  }
}

// Anchors of nine aliases each to the one before: `levels` levels stand for 9^levels scalars.
std::string Laughs(int levels) {
  // l0 is a scalar and each later list holds nine aliases to the one before. Laughs(6) thus stands
  // for 9^6 = 531,441 scalars in its last list alone, past the 100,000-value bound. Laughs(4)
  // stands for 6,561 in its last list, which stays within it.
  std::string doc = "l0: &l0 \"lol\"\n";
  for (int i = 1; i <= levels; ++i) {
    std::string prev = "*l" + std::to_string(i - 1);
    doc += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [" + Repeat(prev, 9, ", ") + "]\n";
  }
  return doc;
}

TEST(ConfigTreeBounds, YamlAliasesAreReadWithinTheBoundAndRefusedPastIt) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // empty: reads
  };
  // One MiB anchored once: the anchor plus 17 aliases make 18 MiB, past the 16 MiB text bound,
  // while the anchor plus 14 make 15 MiB, within it.
  const std::string mib(std::size_t{1} << 20, 'x');
  // Only an alias inside the node it names is a loop. Merges that name earlier, finished anchors
  // (the fifth case) read.
  const Case cases[] = {
      {"alias loop through a mapping", "a: &a\n  b: *a\n",
       "While parsing config: yaml: an alias stands inside the node it refers to"},
      {"alias loop through a sequence", "a: &a [1, *a]\n",
       "While parsing config: yaml: an alias stands inside the node it refers to"},
      {"alias loop deeper down", "a: &a\n  b:\n    c: [x, {d: *a}]\n",
       "While parsing config: yaml: an alias stands inside the node it refers to"},
      {"alias loop through a merge", "a: &a\n  <<: *a\n",
       "While parsing config: yaml: an alias stands inside the node it refers to"},
      {"two anchors merging each other", "a: &a {x: 1}\nb: &b {<<: *a}\nc: &c {<<: *b}\nd: {<<: [*c, *a]}\n", ""},
      {"expansion past the value bound", Laughs(6), "While parsing config: more than 100000 values"},
      {"expansion within the value bound", Laughs(4), ""},
      {"expansion past the text bound", "a: &a \"" + mib + "\"\nb: [" + Repeat("*a", 17, ", ") + "]\n",
       "While parsing config: more than 16777216 bytes of text"},
      {"expansion within the text bound", "a: &a \"" + mib + "\"\nb: [" + Repeat("*a", 14, ", ") + "]\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = ParseYaml(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(tree) << tree.error().Message();
    } else {
      ASSERT_FALSE(tree);
      EXPECT_EQ(tree.error().Message(), c.error);
    }
  }
  // A document that reuses one anchor reads every use of it.
  auto reused = ParseYaml("pool: &p {port: 6052}\nhttp: *p\nlog: *p\n");
  ASSERT_TRUE(reused) << reused.error().Message();
  ASSERT_NE(Find(*reused, "log.port"), nullptr);
  EXPECT_EQ(std::get<std::int64_t>(Find(*reused, "log.port")->data), 6052);
  EXPECT_EQ(std::get<std::int64_t>(Find(*reused, "http.port")->data), 6052);
}

}  // namespace
}  // namespace config_loader
