#pragma once
// One statement posted to the test ClickHouse's HTTP interface over a plain stream, for tests
// that check SQL text on the real server without going through the client under test.
#include <string>

#include "tools/runtime/error.hpp"

namespace testsupport {

// The body of a 200 answer; any other answer fails with its body as the message.
rt::Result<std::string> ClickHouseHttpQuery(const std::string& sql);

}  // namespace testsupport
