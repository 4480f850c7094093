// Test helper: the number of the Error an operation raises, 0 when it raises
// none. Pure; safe from any thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "automation/Error.h"

namespace automation::testing {

// `description`, when given, receives the error's description.
inline int32_t RaisedNumber(const std::function<void()>& operation,
                            std::u16string* description = nullptr) {
  try {
    operation();
  } catch (const Error& e) {
    EXPECT_FALSE(e.description().empty()) << "error " << e.number() << " has no description";
    if (description) *description = e.description();
    return e.number();
  }
  return 0;
}

}  // namespace automation::testing
