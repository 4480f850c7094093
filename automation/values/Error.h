// Error is the one failure type of every layer: an automation error number,
// a description a person can act on, and the source (the component or class
// that raised it). Platform errors use the automation numbers below; the
// data-access layer keeps its negative numbers beside DataError. Descriptions
// never carry secrets. The few platform codes that are not error numbers
// (the Missing error value, the exports' status codes) live here too.
//
// An Error is an immutable value; copies may be read from any thread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace automation {

// The platform's own error numbers, the usual automation ones.
inline constexpr int32_t kInvalidProcedureCall = 5;
inline constexpr int32_t kOverflow = 6;
inline constexpr int32_t kOutOfMemory = 7;
inline constexpr int32_t kSubscriptOutOfRange = 9;
inline constexpr int32_t kTypeMismatch = 13;
// A failure inside a member that is not an automation Error.
inline constexpr int32_t kInternalError = 51;
inline constexpr int32_t kBadFileNameOrNumber = 52;
inline constexpr int32_t kFileNotFound = 53;
inline constexpr int32_t kDeviceIoError = 57;
inline constexpr int32_t kFileAlreadyExists = 58;
inline constexpr int32_t kPermissionDenied = 70;
inline constexpr int32_t kPathNotFound = 76;
inline constexpr int32_t kObjectVariableNotSet = 91;
inline constexpr int32_t kInvalidUseOfNull = 94;
inline constexpr int32_t kObjectRequired = 424;
inline constexpr int32_t kCannotCreateObject = 429;
inline constexpr int32_t kObjectDoesNotSupportMember = 438;
// A named argument that matches no parameter.
inline constexpr int32_t kNamedArgumentNotFound = 448;
// A required argument that was not passed.
inline constexpr int32_t kArgumentNotOptional = 449;
inline constexpr int32_t kWrongNumberOfArguments = 450;

// Status codes of the object model rather than automation error numbers.

// The error value that marks an optional argument that was not passed
// (Variant::Missing()).
inline constexpr int32_t kParamNotFound = static_cast<int32_t>(0x80020004u);
// A call from a thread other than the object's creating thread: the usual
// automation code for a call made on the wrong thread.
inline constexpr int32_t kWrongThread = static_cast<int32_t>(0x8001010Eu);

// What a component library's exports return (automation/hosting/Library.h);
// RegisterLibraryFile also raises kRegistrationFailed as an Error's number.
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kFalse = 1;  // DllCanUnloadNow: objects still alive
inline constexpr int32_t kClassNotAvailable = static_cast<int32_t>(0x80040111u);
inline constexpr int32_t kRegistrationFailed = static_cast<int32_t>(0x80040201u);

class Error : public std::exception {
 public:
  // Uses the usual description of a platform number ("Overflow" for 6).
  explicit Error(int32_t number);
  Error(int32_t number, std::u16string description, std::u16string source = {},
        std::string engine_code = {});

  int32_t number() const { return number_; }
  const std::u16string& description() const { return description_; }
  const std::u16string& source() const { return source_; }
  // The database engine's own code for a failure it reported (a PostgreSQL
  // SQLSTATE such as "23505", SQLite's extended result code in decimal), so
  // that a client can tell a constraint from a syntax error; else empty.
  const std::string& engine_code() const { return engine_code_; }

  // "<number> - <description>" in UTF-8.
  const char* what() const noexcept override { return what_.c_str(); }

  // The usual description of a platform error number, or "Application-defined
  // or object-defined error" for numbers the platform does not name.
  static std::u16string StandardDescription(int32_t number);

 private:
  int32_t number_;
  std::u16string description_;
  std::u16string source_;
  std::string engine_code_;
  std::string what_;
};

}  // namespace automation
