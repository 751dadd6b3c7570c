#pragma once
// The discovery client's fixed error values, compared by identity (rt::Error::Is) through any
// wrapping.
#include "tools/runtime/error.hpp"

namespace remote::discovery_client {

const rt::Error& ErrEmptyServiceName();      // "empty service name"
const rt::Error& ErrServiceNotRegistered();  // "service not registered"
const rt::Error& ErrHeartbeatFailed();       // "heartbeat failed"

}  // namespace remote::discovery_client
