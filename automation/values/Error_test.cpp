/*
 * Pins the numeric values of the error constants, the description each platform number gets, and
 * the text of what(). The numbers are written out a second time as literals, so changing a
 * constant in the header fails here even if its description still matches.
 */
#include "automation/values/Error.h"

#include <gtest/gtest.h>

#include <string>

namespace automation {
namespace {

// Scripts test these numbers literally, so each constant is pinned to its
// value as well as to its description.
TEST(ErrorTest, PlatformNumbersCarryTheirUsualDescriptions) {
  // The last row has no constant behind it: 12345 is missing from the description table and so
  // exercises the generic text.
  const struct {
    int32_t constant;
    int32_t number;
    std::u16string description;
  } cases[] = {
      {kInvalidProcedureCall, 5, u"Invalid procedure call or argument"},
      {kOverflow, 6, u"Overflow"},
      {kOutOfMemory, 7, u"Out of memory"},
      {kSubscriptOutOfRange, 9, u"Subscript out of range"},
      {kTypeMismatch, 13, u"Type mismatch"},
      {kInternalError, 51, u"Internal error"},
      {kBadFileNameOrNumber, 52, u"Bad file name or number"},
      {kFileNotFound, 53, u"File not found"},
      {kDeviceIoError, 57, u"Device I/O error"},
      {kFileAlreadyExists, 58, u"File already exists"},
      {kPermissionDenied, 70, u"Permission denied"},
      {kPathNotFound, 76, u"Path not found"},
      {kObjectVariableNotSet, 91, u"Object variable or With block variable not set"},
      {kInvalidUseOfNull, 94, u"Invalid use of Null"},
      {kObjectRequired, 424, u"Object required"},
      {kCannotCreateObject, 429, u"Component can't create object"},
      {kObjectDoesNotSupportMember, 438, u"Object doesn't support this property or method"},
      {kNamedArgumentNotFound, 448, u"Named argument not found"},
      {kArgumentNotOptional, 449, u"Argument not optional"},
      {kWrongNumberOfArguments, 450, u"Wrong number of arguments or invalid property assignment"},
      {12345, 12345, u"Application-defined or object-defined error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.constant, c.number);
    const Error error(c.constant);
    EXPECT_EQ(error.number(), c.number);
    EXPECT_EQ(error.description(), c.description) << c.number;
    // An Error built from a number alone names no source; only the longer constructor can set one.
    EXPECT_TRUE(error.source().empty());
  }
}

TEST(ErrorTest, ObjectModelCodesKeepTheirValues) {
  // The header writes these codes as unsigned hex, and the signed value is that number less 2^32:
  // 0x80020004 is 2147614724, and subtracting 4294967296 gives -2147352572.
  EXPECT_EQ(kParamNotFound, -2147352572);
  EXPECT_EQ(kWrongThread, -2147417842);
  EXPECT_EQ(kOk, 0);
  EXPECT_EQ(kFalse, 1);
  EXPECT_EQ(kClassNotAvailable, -2147221231);
  EXPECT_EQ(kRegistrationFailed, -2147220991);
}

TEST(ErrorTest, WhatIsNumberAndDescriptionInUtf8) {
  EXPECT_STREQ(Error(kOverflow).what(), "6 - Overflow");
  // The emoji is a surrogate pair in UTF-16 and must come out as one four-byte sequence, not as
  // two separately encoded halves. The source stays out of what() and is read through source().
  const Error custom(-2147217900, u"Caf\u00e9 \U0001F600 failed", u"Vendaro.Auction");
  EXPECT_STREQ(custom.what(), "-2147217900 - Caf\xc3\xa9 \xf0\x9f\x98\x80 failed");
  EXPECT_EQ(custom.source(), u"Vendaro.Auction");
  // Caught by reference to the base class, so the override of what() is reached as a general
  // handler would reach it.
  try {
    throw Error(kTypeMismatch);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "13 - Type mismatch");
  }
}

}  // namespace
}  // namespace automation
