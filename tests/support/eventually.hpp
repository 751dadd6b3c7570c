#pragma once
// Waiting in tests for something another thread or process brings about: a log line, a
// request at a fake, a state of the server. Tests wait through here instead of sleeping a guessed
// time or typing out a polling loop.
#include <chrono>
#include <thread>

#include "tools/runtime/context.hpp"

namespace testsupport {

// Asks `holds` until it answers true, pausing `every` between questions, for up to `timeout`;
// true when it held. The timeout only keeps a broken test from hanging: make it generous, since a
// passing test never waits it out. `holds` is asked once more at the end, so a condition met
// while the last pause ran still counts.
template <class Predicate>
bool Eventually(Predicate&& holds, rt::Duration timeout = std::chrono::seconds(10),
                rt::Duration every = std::chrono::milliseconds(10)) {
  const rt::TimePoint until = rt::Clock::now() + timeout;
  while (rt::Clock::now() < until) {
    if (holds()) return true;
    std::this_thread::sleep_for(every);
  }
  return static_cast<bool>(holds());
}

}  // namespace testsupport
