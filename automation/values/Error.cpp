/*
 * Builds Error values and holds the table of usual descriptions. The constructor that takes only a
 * number looks its text up in StandardDescription and delegates to the full one, which stores the
 * fields and composes the text for what(). A number without a row gets the generic text, so the
 * lookup has no failure result of its own.
 */
#include "automation/values/Error.h"

#include <utility>

#include "automation/values/Unicode.h"

namespace automation {

Error::Error(int32_t number) : Error(number, StandardDescription(number)) {}

Error::Error(int32_t number, std::u16string description, std::u16string source,
             std::string engine_code)
    : number_(number),
      description_(std::move(description)),
      source_(std::move(source)),
      engine_code_(std::move(engine_code)) {
  // Composed once here because what() is noexcept and returns a pointer, which needs a string that
  // lives as long as the Error. It reads description_, as the parameter has already been moved
  // from.
  what_ = std::to_string(number_) + " - " + ToUtf8(description_);
}

std::u16string Error::StandardDescription(int32_t number) {
  // Rows with a bare number have no named constant in Error.h.
  static constexpr std::pair<int32_t, const char16_t*> kDescriptions[] = {
      {kInvalidProcedureCall, u"Invalid procedure call or argument"},
      {kOverflow, u"Overflow"},
      {kOutOfMemory, u"Out of memory"},
      {kSubscriptOutOfRange, u"Subscript out of range"},
      {11, u"Division by zero"},
      {kTypeMismatch, u"Type mismatch"},
      {kInternalError, u"Internal error"},
      {kBadFileNameOrNumber, u"Bad file name or number"},
      {kFileNotFound, u"File not found"},
      {kDeviceIoError, u"Device I/O error"},
      {kFileAlreadyExists, u"File already exists"},
      {61, u"Disk full"},
      {62, u"Input past end of file"},
      {68, u"Device unavailable"},
      {kPermissionDenied, u"Permission denied"},
      {kPathNotFound, u"Path not found"},
      {75, u"Path/File access error"},
      {kObjectVariableNotSet, u"Object variable or With block variable not set"},
      {kInvalidUseOfNull, u"Invalid use of Null"},
      {380, u"Invalid property value"},
      {kObjectRequired, u"Object required"},
      {kCannotCreateObject, u"Component can't create object"},
      {kObjectDoesNotSupportMember, u"Object doesn't support this property or method"},
      {440, u"Automation error"},
      {kNamedArgumentNotFound, u"Named argument not found"},
      {kArgumentNotOptional, u"Argument not optional"},
      {kWrongNumberOfArguments, u"Wrong number of arguments or invalid property assignment"},
  };
  // The first matching row wins, so a second row for the same number would have no effect.
  for (const auto& [known, description] : kDescriptions) {
    if (known == number) return description;
  }
  return u"Application-defined or object-defined error";
}

}  // namespace automation
