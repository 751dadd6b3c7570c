// Rules a new row of the field table must keep, which the byte-for-byte output tests would only
// catch once the output had already changed.
#include "config/fields.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace config {
namespace {

// "RabbitMQ.User" is in the group "RabbitMQ"; "DiscoveryID" is in none.
std::string_view EndpointGroup(std::string_view path) {
  const auto dot = path.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : path.substr(0, dot);
}

TEST(FieldTable, KeysAndEndpointNamesAreUniqueAndEachEndpointGroupIsOneRun) {
  Config cfg;
  const auto table = FieldTable(cfg);
  std::set<std::string_view> keys, endpoint_names, finished_groups;
  std::string_view group;
  bool in_endpoint = false;
  for (const FieldRow& row : table) {
    SCOPED_TRACE(std::string(row.key));
    EXPECT_TRUE(keys.insert(row.key).second) << "key listed twice";
    EXPECT_FALSE(row.meaning.empty()) << "the README needs a meaning";
    if (row.endpoint.empty()) continue;
    EXPECT_FALSE(row.secret()) << "a secret is never shown";
    EXPECT_TRUE(endpoint_names.insert(row.endpoint).second) << "endpoint name listed twice";
    // The endpoint writes a group's object once: its rows must follow one another.
    const std::string_view now = EndpointGroup(row.endpoint);
    if (in_endpoint && now != group) finished_groups.insert(group);
    EXPECT_EQ(finished_groups.count(now), 0u) << "endpoint group " << now << " split by another";
    group = now;
    in_endpoint = true;
  }
  EXPECT_EQ(keys.size(), 24u);
  EXPECT_EQ(endpoint_names.size(), 18u);
}

}  // namespace
}  // namespace config
