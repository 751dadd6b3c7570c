// What every test reads: the standard headers of std.hpp and GoogleTest with GoogleMock.
#include "std.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
