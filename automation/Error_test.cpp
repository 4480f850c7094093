/*
 * Pins what an Error carries: the description and empty source it gets from a number alone, the
 * what() text built from number and description, and the number values behind six of the
 * constants.
 */
#include "automation/Error.h"

#include <gtest/gtest.h>

#include <string>

namespace automation {
namespace {

TEST(ErrorTest, PlatformNumbersCarryTheirUsualDescriptions) {
  // 12345 has no constant in this table and shows the general description used for such a number.
  const struct {
    int32_t number;
    std::u16string description;
  } cases[] = {
      {kInvalidProcedureCall, u"Invalid procedure call or argument"},
      {kOverflow, u"Overflow"},
      {kSubscriptOutOfRange, u"Subscript out of range"},
      {kTypeMismatch, u"Type mismatch"},
      {kFileNotFound, u"File not found"},
      {kPermissionDenied, u"Permission denied"},
      {kPathNotFound, u"Path not found"},
      {kInvalidUseOfNull, u"Invalid use of Null"},
      {kObjectRequired, u"Object required"},
      {kCannotCreateObject, u"ActiveX component can't create object"},
      {kObjectDoesNotSupportMember, u"Object doesn't support this property or method"},
      {kWrongNumberOfArguments, u"Wrong number of arguments or invalid property assignment"},
      {12345, u"Application-defined or object-defined error"},
  };
  for (const auto& c : cases) {
    const Error error(c.number);
    EXPECT_EQ(error.number(), c.number);
    EXPECT_EQ(error.description(), c.description) << c.number;
    EXPECT_TRUE(error.source().empty());
  }
  // The loop compares a constant with itself, so it would still pass if a constant changed its
  // value. These literals fix the values.
  EXPECT_EQ(kInvalidProcedureCall, 5);
  EXPECT_EQ(kOverflow, 6);
  EXPECT_EQ(kSubscriptOutOfRange, 9);
  EXPECT_EQ(kTypeMismatch, 13);
  EXPECT_EQ(kFileNotFound, 53);
  EXPECT_EQ(kInvalidUseOfNull, 94);
}

TEST(ErrorTest, WhatIsNumberAndDescriptionInUtf8) {
  EXPECT_STREQ(Error(kOverflow).what(), "6 - Overflow");
  // The emoji is a surrogate pair in UTF-16 and must become one four-byte UTF-8 sequence, not two
  // of three bytes.
  const Error custom(-2147217900, u"Caf\u00e9 \U0001F600 failed", u"Vendaro.Auction");
  EXPECT_STREQ(custom.what(), "-2147217900 - Caf\xc3\xa9 \xf0\x9f\x98\x80 failed");
  EXPECT_EQ(custom.source(), u"Vendaro.Auction");
  try {
    throw Error(kTypeMismatch);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "13 - Type mismatch");
  }
}

}  // namespace
}  // namespace automation
