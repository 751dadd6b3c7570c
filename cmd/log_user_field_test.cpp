// The composition root tells the logger where the user of a request is kept; a record logged
// with a request context then names that user, and one without a user names none.
#include <gtest/gtest.h>

#include "tools/logging/formatters/context_formatters.hpp"
#include "tools/plugin-protocol/authentication.hpp"

namespace {

struct Line {
  std::string text;
  logging::Fields fields;
};

Line Format(std::optional<rt::Context> ctx) {
  logging::Record record{.level = logging::Level::Info, .message = "m", .context = std::move(ctx)};
  auto text = logging::StandardFormatter()->Format(record);
  return {text ? *text : "format failed: " + text.error().Message(), record.fields};
}

TEST(LogUserFieldTest, RecordsOfAUsersRequestCarryItsId) {
  logging::SetStandardContextFields({{"userId", plugin_protocol::UserIdText}});
  const rt::Context bare = rt::Context::Background();
  const Line user = Format(plugin_protocol::ContextWithAuthentication(bare, {.id = 42, .username = "ann"}));
  const Line none = Format(bare);
  const Line no_context = Format(std::nullopt);
  logging::SetStandardContextFields({});

  EXPECT_EQ(user.fields.count("userId"), 1u) << user.text;
  if (user.fields.contains("userId")) {
    EXPECT_EQ(user.fields.at("userId"), "42");
  }
  EXPECT_NE(user.text.find(" userId=42"), std::string::npos) << user.text;
  for (const Line* line : {&none, &no_context}) {
    EXPECT_FALSE(line->fields.contains("userId")) << line->text;
    EXPECT_EQ(line->text.find("userId"), std::string::npos) << line->text;
  }
}

}  // namespace
