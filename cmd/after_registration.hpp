#pragma once
// What the module starts once it is registered at the discovery service. The registration
// identifier is its instance identifier from now on: the system logger stamps it on every
// record.
//
// This is where the message bus starts too: the broker connection is first asked for here
// (dialled now, not before), and the logger's outputs gain the broker after the file and
// standard output. A failure to set the bus up ends the registration task, and with it the
// run, through the ordinary termination.
#include <cstdint>

#include "cmd/components.hpp"
#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace cmd {

rt::Status StartAfterRegistration(Components& components, const rt::Context& ctx, std::uint64_t id);

}  // namespace cmd
