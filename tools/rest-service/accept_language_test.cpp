/*
 * Table tests for ParseAcceptLanguage ordering, filtering and rejection, and for BaseLanguage
 * lowercasing the primary subtag.
 */
#include "tools/rest-service/accept_language.hpp"

#include <gtest/gtest.h>

namespace {

using rest_service::ParseAcceptLanguage;

TEST(AcceptLanguage, ParsesWeightedListsInPreferenceOrder) {
  struct Case {
    std::string header;
    std::vector<std::string> want;
  };
  // The cases cover weight order, ties kept in header order, q=0 and "*" dropped, empty elements,
  // an upper-case Q with the tag's case kept, a three-subtag tag and an empty header.
  const Case cases[] = {
      {"ru-RU,en;q=0.8", {"ru-RU", "en"}},
      {"en-US,en;q=0.9", {"en-US", "en"}},
      {"de;q=0.5, fr , en;q=0.9", {"fr", "en", "de"}},
      {"da, en-gb;q=0.8, en;q=0.7", {"da", "en-gb", "en"}},
      {"a;q=0.5,b;q=0.5", {"a", "b"}},
      {"fr;q=0, en;q=0.001", {"en"}},
      {"*;q=1, nl;q=0.5", {"nl"}},
      {" , ,en , ", {"en"}},
      {"EN;Q=1.000", {"EN"}},
      {"zh-Hant-TW;q=0.3", {"zh-Hant-TW"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    auto got = ParseAcceptLanguage(c.header);
    ASSERT_TRUE(got) << c.header << ": " << got.error().Message();
    std::vector<std::string> tags;
    for (const auto& l : *got) tags.push_back(l.tag);
    EXPECT_EQ(tags, c.want) << c.header;
  }
}

TEST(AcceptLanguage, RejectsMalformedEntries) {
  // Each header breaks one rule: a weight above 1, more than three decimals, an empty or non-q
  // parameter, a bad subtag length or character, or a space inside the range.
  for (const char* header : {"en;q=2", "en;q=1.5", "en;q=0.1234", "en;q=", "en;x=1", "toolonglanguage", "en_US", "1en",
                             "en-", "-en", "en;q=.5", "e n"}) {
    auto got = ParseAcceptLanguage(header);
    EXPECT_FALSE(got) << header;
  }
}

TEST(AcceptLanguage, BaseLanguageIsThePrimarySubtagInLowerCase) {
  EXPECT_EQ(rest_service::BaseLanguage("ru-RU"), "ru");
  EXPECT_EQ(rest_service::BaseLanguage("EN"), "en");
  EXPECT_EQ(rest_service::BaseLanguage("zh-Hant-TW"), "zh");
}

}  // namespace
