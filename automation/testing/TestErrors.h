// Test helper: the number of the Error an operation raises, 0 when it raises
// none. Pure; safe from any thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "automation/Error.h"

namespace automation::testing {

inline int32_t RaisedNumber(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const Error& e) {
    EXPECT_FALSE(e.description().empty()) << "error " << e.number() << " has no description";
    return e.number();
  }
  return 0;
}

}  // namespace automation::testing
