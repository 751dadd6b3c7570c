/*
 * Builds each fixed error once, in a function-local static initialised on the first call
 * (thread-safe in C++11 and later), and returns references, so every caller gets the very same
 * object.
 */
#include "tools/remote/discovery-client/errors.hpp"

#include "tools/remote/discovery-client/error_texts.hpp"

namespace remote::discovery_client {

const rt::Error& ErrEmptyServiceName() {
  static const rt::Error kErr = rt::Error::New(error_texts::kEmptyServiceName);
  return kErr;
}

const rt::Error& ErrServiceNotRegistered() {
  static const rt::Error kErr = rt::Error::New(error_texts::kServiceNotRegistered);
  return kErr;
}

const rt::Error& ErrHeartbeatFailed() {
  static const rt::Error kErr = rt::Error::New(error_texts::kHeartbeatFailed);
  return kErr;
}

}  // namespace remote::discovery_client
