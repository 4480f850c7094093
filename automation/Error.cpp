/*
 * Builds error values and their texts: a number alone is given its stock description, and both
 * constructors end in the one that also composes the line what() returns.
 */
#include "automation/Error.h"

#include "automation/Unicode.h"

namespace automation {

Error::Error(int32_t number) : Error(number, StandardDescription(number)) {}

Error::Error(int32_t number, std::u16string description, std::u16string source)
    : number_(number), description_(std::move(description)), source_(std::move(source)) {
  // Composed here because what() is noexcept and hands out a pointer, so the text must live in the
  // object. It reads description_, since the parameter has been moved from; Error(6) gives "6 -
  // Overflow", without the source.
  what_ = std::to_string(number_) + " - " + ToUtf8(description_);
}

std::u16string Error::StandardDescription(int32_t number) {
  switch (number) {
    case kInvalidProcedureCall:
      return u"Invalid procedure call or argument";
    case kOverflow:
      return u"Overflow";
    case kOutOfMemory:
      return u"Out of memory";
    case kSubscriptOutOfRange:
      return u"Subscript out of range";
    case kTypeMismatch:
      return u"Type mismatch";
    case kFileNotFound:
      return u"File not found";
    case kPermissionDenied:
      return u"Permission denied";
    case kPathNotFound:
      return u"Path not found";
    case kInvalidUseOfNull:
      return u"Invalid use of Null";
    case kObjectRequired:
      return u"Object required";
    case kCannotCreateObject:
      return u"ActiveX component can't create object";
    case kObjectDoesNotSupportMember:
      return u"Object doesn't support this property or method";
    case kWrongNumberOfArguments:
      return u"Wrong number of arguments or invalid property assignment";
    // Negative data-access numbers land here too, so a specific text for them has to come through
    // the constructor that takes a description.
    default:
      return u"Application-defined or object-defined error";
  }
}

}  // namespace automation
