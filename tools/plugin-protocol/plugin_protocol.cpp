// The records are header-only; this unit compiles every header once so that a header that
// does not stand on its own fails here rather than in a user.
#include "tools/plugin-protocol/plugin_protocol.hpp"
