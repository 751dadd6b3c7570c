#include "tools/white-space/white_space.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(WhiteSpaceTest, TrimsUnicodeSpaceAtBothEndsOnly) {
  struct Case {
    std::string in;
    std::string want;
  };
  const std::vector<Case> cases = {
      {" \t\r\nlogin\v\f ", "login"},
      {"\xC2\xA0secret\xC2\xA0", "secret"},  // no-break space
      {"\xE3\x80\x80"
       "db\xE2\x80\x83\xC2\x85",
       "db"},                                  // ideographic, em space, NEL
      {"a\xE2\x80\xA8 b", "a\xE2\x80\xA8 b"},  // inner spaces stay
      {"\xE2\x80\x8B"
       "x",
       "\xE2\x80\x8B"
       "x"},                       // zero-width space is no white space
      {"x\xC2", "x\xC2"},          // a cut sequence is kept
      {"\xA0x\xA0", "\xA0x\xA0"},  // stray continuation bytes too
      {"\xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80"},
      {" \xC2\xA0\xE3\x80\x80", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(white_space::Trim(c.in), c.want) << c.in;
    EXPECT_EQ(white_space::HasNonSpace(c.in), !c.want.empty()) << c.in;
  }
}

}  // namespace
