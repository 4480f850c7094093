// Error is the one failure type of every layer: an automation error number,
// a description a person can act on, and the source (the component or class
// that raised it). Platform errors use the automation numbers below; the
// data-access layer uses negative numbers. Descriptions never carry secrets.
//
// An Error is an immutable value; copies may be read from any thread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace automation {

// The platform's own error numbers.
inline constexpr int32_t kInvalidProcedureCall = 5;
inline constexpr int32_t kOverflow = 6;
inline constexpr int32_t kOutOfMemory = 7;
inline constexpr int32_t kSubscriptOutOfRange = 9;
inline constexpr int32_t kTypeMismatch = 13;
inline constexpr int32_t kFileNotFound = 53;
inline constexpr int32_t kPermissionDenied = 70;
inline constexpr int32_t kPathNotFound = 76;
inline constexpr int32_t kObjectVariableNotSet = 91;
inline constexpr int32_t kInvalidUseOfNull = 94;
inline constexpr int32_t kCannotCreateObject = 429;
inline constexpr int32_t kObjectDoesNotSupportMember = 438;
inline constexpr int32_t kWrongNumberOfArguments = 450;
inline constexpr int32_t kObjectRequired = 424;

class Error : public std::exception {
 public:
  // Uses the usual description of a platform number ("Overflow" for 6).
  explicit Error(int32_t number);
  Error(int32_t number, std::u16string description, std::u16string source = {});

  int32_t number() const { return number_; }
  const std::u16string& description() const { return description_; }
  const std::u16string& source() const { return source_; }

  // "<number> - <description>" in UTF-8.
  const char* what() const noexcept override { return what_.c_str(); }

  // The usual description of a platform error number, or "Application-defined
  // or object-defined error" for numbers the platform does not name.
  static std::u16string StandardDescription(int32_t number);

 private:
  int32_t number_;
  std::u16string description_;
  std::u16string source_;
  std::string what_;
};

}  // namespace automation
