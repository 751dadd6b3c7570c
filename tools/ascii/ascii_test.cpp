#include "tools/ascii/ascii.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(AsciiTest, TrimsOnlyTheNamedBlanksAtTheEnds) {
  struct Case {
    std::string in;
    std::string blanks;
    std::string left, right, both;
  };
  const std::vector<Case> cases = {
      {"", std::string(ascii::kSpace), "", "", ""},
      {" \t\r\n\v\f", std::string(ascii::kSpace), "", "", ""},
      {" \t a b \r\n", std::string(ascii::kSpace), "a b \r\n", " \t a b", "a b"},
      {"\r\n x \r\n", std::string(ascii::kOws), "\r\n x \r\n", "\r\n x \r\n", "\r\n x \r\n"},
      {"\t x\t ", std::string(ascii::kOws), "x\t ", "\t x", "x"},
      {" \t ", std::string(ascii::kOws), "", "", ""},
      // Bytes above 0x7F are never blanks: a no-break space (C2 A0) and a cut sequence stay.
      {"\xC2\xA0 x \xC2\xA0", std::string(ascii::kSpace), "\xC2\xA0 x \xC2\xA0", "\xC2\xA0 x \xC2\xA0",
       "\xC2\xA0 x \xC2\xA0"},
      {" \xE9 ", std::string(ascii::kSpace), "\xE9 ", " \xE9", "\xE9"},
      // A NUL is text unless named.
      {"\0 x"s, std::string(ascii::kSpace), "\0 x"s, "\0 x"s, "\0 x"s},
      {"  x  ", " ", "x  ", "  x", "x"},
      {"\f\tk = v\t\f", " \t\f", "k = v\t\f", "\f\tk = v", "k = v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in) + " without " + testing::PrintToString(c.blanks));
    EXPECT_EQ(ascii::TrimLeft(c.in, c.blanks), c.left);
    EXPECT_EQ(ascii::TrimRight(c.in, c.blanks), c.right);
    EXPECT_EQ(ascii::Trim(c.in, c.blanks), c.both);
  }
  EXPECT_EQ(ascii::Trim(" \t\r\nv\n"), "v");  // the default is isspace's set
}

TEST(AsciiTest, TrimKeepsTheViewInsideItsText) {
  const std::string text = "ab   ";
  const std::string_view tail = std::string_view(text).substr(2);
  EXPECT_EQ(ascii::TrimLeft(tail).data(), text.data() + text.size());
  EXPECT_EQ(ascii::TrimRight(tail).data(), text.data() + 2);
}

TEST(AsciiTest, ChangesTheCaseOfAsciiLettersOnly) {
  struct Case {
    std::string in, lower, upper;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"Content-Type", "content-type", "CONTENT-TYPE"},
      {"@[`{ 09_", "@[`{ 09_", "@[`{ 09_"},                             // the neighbours of A-Z and a-z
      {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9", "\xC3\x89T\xC3\xA9"},  // "Été": UTF-8 bytes stay
      {"\xC0\xE0\xFF", "\xC0\xE0\xFF", "\xC0\xE0\xFF"},                 // Latin-1 letters are bytes, not letters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(ascii::ToLower(c.in), c.lower);
    EXPECT_EQ(ascii::ToUpper(c.in), c.upper);
  }
}

TEST(AsciiTest, ComparesIgnoringTheCaseOfAsciiLetters) {
  struct Case {
    std::string a, b;
    int order;  // the sign of CompareIgnoreCase(a, b)
  };
  const std::vector<Case> cases = {
      {"", "", 0},         {"", "a", -1},
      {"Host", "hOST", 0}, {"gzip", "GZIP ", -1},
      {"x-b", "X-A", 1},   {"[", "a", -1},  // '[' sorts after 'A' but before 'a': letters compare lower-cased
      {"_", "A", -1},      {"\xC3\x89", "\xC3\xA9", -1},  // É and é differ outside ASCII
      {"\xFF", "a", 1},                                   // bytes compare unsigned
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " vs " + testing::PrintToString(c.b));
    const int got = ascii::CompareIgnoreCase(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.order);
    const int back = ascii::CompareIgnoreCase(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.order);
    EXPECT_EQ(ascii::EqualsIgnoreCase(c.a, c.b), c.order == 0);
  }
}

}  // namespace
