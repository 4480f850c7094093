// Test helpers: the number of the Error an operation raises, 0 when it raises
// none, or the whole Error as text. Pure; safe from any thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "automation/values/Error.h"
#include "automation/values/Unicode.h"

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

// "<number> - <description>" of the Error `operation` raises, "" when it
// raises none: for faults whose description is checked, and for results
// handed across a process boundary.
inline std::string RaisedText(const std::function<void()>& operation) {
  std::u16string description;
  const int32_t number = RaisedNumber(operation, &description);
  return number == 0 ? "" : std::to_string(number) + " - " + ToUtf8(description);
}

}  // namespace automation::testing
