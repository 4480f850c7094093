// Utils is Kestrum's class of stand-alone helpers for script authors: text
// filters and tokenising, amounts in English words, Roman numerals, a
// phonetic key, host-name checks, file helpers and small value and date
// helpers. Scripts create it as "Kestrum.Utils" and call it by name; C++
// callers use UtilsInterface, the early-bound _Utils in slot order.
//
// The only per-object state is GetToken's remainder. Like every automation
// object, a Utils object is used on the thread that created it.
#pragma once

#include <cstdint>
#include <string>

#include "automation/hosting/MemberTable.h"
#include "automation/hosting/Object.h"
#include "automation/values/Variant.h"

namespace kestrum {

using automation::Currency;
using automation::Variant;

// _Utils, the early-bound interface, in slot order. Parameters the caller
// passes by reference but that are only read are taken by value or const
// reference, so nothing is ever written back into them; the non-const
// references are the ones written back (AscSeq, CapitaliseWords, Greeting,
// SoundsLike).
class UtilsInterface {
 public:
  virtual ~UtilsInterface() = default;

  // pString's ASCII letters and digits, the letters as their keypad digits;
  // with ToChars, the letters (upper case) and the digits as keypad letters
  // drawn from the shared random sequence.
  virtual Variant AlphaNumbers(const std::u16string& pString, const bool& ToChars) = 0;
  // pChar cut to its first character, upper-cased; its code less 65 (A is
  // 0), or 0 for a digit.
  virtual int16_t AscSeq(std::u16string& pChar) = 0;
  // pMessage trimmed as TrimSpaces does, each word longer than MinLength
  // capitalised; words end at pDelimiter (" " when empty; both written back).
  virtual std::u16string CapitaliseWords(std::u16string& pMessage, std::u16string& pDelimiter,
                                         const int16_t& MinLength) = 0;
  // pMessage with each character of pOldChar replaced by the one at the same
  // place in pNewChar, or dropped when pNewChar is shorter.
  virtual std::u16string Convert(const std::u16string& pMessage, const std::u16string& pOldChar,
                                 const std::u16string& pNewChar) = 0;
  // 1 and 2 as "In" and "Out", "In"/"On" and "Out"/"Off" as 1 and 2; else
  // "Unknown" or 0.
  virtual Variant Direction(const Variant& pDirection) = 0;
  // An amount in English words, ending "exactly" or with its fraction
  // ("… and 05/100").
  virtual std::u16string English(Currency n) = 0;
  // The whole text of a file; what could be read when reading fails.
  virtual std::u16string FileContents(const std::u16string& OSFilename) = 0;
  // Copies a file, replacing the target; False when the source is missing or
  // is the target itself.
  virtual bool FileCopy(const std::u16string& SourceFile, const std::u16string& TargetFile) = 0;
  // Deletes the files a name or mask matches; False when it matched none.
  virtual bool FileDelete(const Variant& FullPathAndFile) = 0;
  // Whether the folder can be entered, made first with MakeIt; the working
  // folder is left at the library's own.
  virtual bool FileDir(const std::u16string& osPath, const bool& MakeIt) = 0;
  // Whether a file of at least one byte is there.
  virtual bool FileExists(const Variant& FullPathAndFile) = 0;
  // The text after the last dot of a file name, "" when it has none.
  virtual std::u16string FileExtension(const std::u16string& FileName) = 0;
  // Deletes the files a mask matches; True also when it matched none.
  virtual bool FileKill(const std::u16string& FileMask) = 0;
  // The value as text, "" for Null or anything without a text.
  virtual std::u16string FixNull(const Variant& pVal) = 0;
  // 1 and 2 as "Female" and "Male", texts starting F or M as 1 and 2; else
  // "Unknown" or 0.
  virtual Variant GenderType(const Variant& pGender) = 0;
  // The next piece of txt up to Delimiter; an empty txt goes on with the
  // last text given.
  virtual std::u16string GetToken(const std::u16string& txt, const std::u16string& Delimiter) = 0;
  // "Good morning", "Good afternoon" or "Good evening" for vTime (now, written
  // back, when it is empty).
  virtual std::u16string Greeting(Variant& vTime) = 0;
  // Whether the year of a date, or a year number, is a leap year.
  virtual bool IsLeapYear(const Variant& SomeValue) = 0;
  // Whether the value is Empty, Null, "", 0, Nothing or an array of such.
  virtual bool IsNothing(const Variant& Value) = 0;
  // Whether the text is a dotted address or a name ending in a known domain.
  virtual bool IsValidIPHost(const std::u16string& HostString) = 0;
  // The path ending in a backslash; an empty path stays empty.
  virtual std::u16string NormalizePath(const std::u16string& path) = 0;
  // The number of runs of characters other than space, tab, CR and LF, which
  // is the number of space-separated pieces; the name is the one scripts
  // have always called.
  virtual int16_t NumberOfSpaces(const std::u16string& txt) = 0;
  // The number of runs of ASCII letters.
  virtual int16_t NumberOfWords(const std::u16string& txt) = 0;
  // A key code kept when it is a digit or an editing key, else 0 (and a beep).
  virtual Variant NumbersOnly(const int16_t& KeyAscii, const uint8_t& pLength) = 0;
  // A whole number from Lower to Upper, from the clock-mixed shared sequence.
  virtual int16_t RandomNumber(const int16_t& Upper, const int16_t& Lower) = 0;
  // pMessage without any of the characters of pRemovable.
  virtual std::u16string RemoveChars(const std::u16string& pMessage,
                                     const std::u16string& pRemovable) = 0;
  // A whole number as a Roman numeral, "" below 1.
  virtual std::u16string RomanFromNumeric(int32_t Value) = 0;
  // A Roman numeral's value, 0 for anything that is not one.
  virtual int32_t RomanToNumeric(const std::u16string& Roman) = 0;
  // The phonetic key of a word: its first letter and pAccuracy - 1 digits
  // (pAccuracy held to 4..10, written back as the number of digits).
  virtual std::u16string SoundsLike(const std::u16string& pWord, uint8_t& pAccuracy) = 0;
  // pMessage with pOldStr replaced by pNewStr, the search going on one
  // character after each replacement.
  virtual std::u16string Swap(const std::u16string& pMessage, const std::u16string& pOldStr,
                              const std::u16string& pNewStr) = 0;
  // pMessage without leading and trailing spaces, inner runs cut to one.
  virtual std::u16string TrimSpaces(const std::u16string& pMessage) = 0;
  // The key code of a lower-case ASCII letter as upper case; others as they are.
  virtual Variant UpperCaseOnly(const int16_t& KeyAscii) = 0;
  // Waits that many seconds by the clock (rounded half to even).
  virtual void Wait(const Variant& HowManySecs) = 0;
};

class Utils : public automation::Object, public UtilsInterface {
 public:
  // The class's identity and member tables.
  static const automation::ClassInfo& Class();
  const automation::ClassInfo& class_info() const override { return Class(); }

  Variant AlphaNumbers(const std::u16string& pString, const bool& ToChars) override;
  int16_t AscSeq(std::u16string& pChar) override;
  std::u16string CapitaliseWords(std::u16string& pMessage, std::u16string& pDelimiter,
                                 const int16_t& MinLength) override;
  std::u16string Convert(const std::u16string& pMessage, const std::u16string& pOldChar,
                         const std::u16string& pNewChar) override;
  Variant Direction(const Variant& pDirection) override;
  std::u16string English(Currency n) override;
  std::u16string FileContents(const std::u16string& OSFilename) override;
  bool FileCopy(const std::u16string& SourceFile, const std::u16string& TargetFile) override;
  bool FileDelete(const Variant& FullPathAndFile) override;
  bool FileDir(const std::u16string& osPath, const bool& MakeIt) override;
  bool FileExists(const Variant& FullPathAndFile) override;
  std::u16string FileExtension(const std::u16string& FileName) override;
  bool FileKill(const std::u16string& FileMask) override;
  std::u16string FixNull(const Variant& pVal) override;
  Variant GenderType(const Variant& pGender) override;
  std::u16string GetToken(const std::u16string& txt, const std::u16string& Delimiter) override;
  std::u16string Greeting(Variant& vTime) override;
  bool IsLeapYear(const Variant& SomeValue) override;
  bool IsNothing(const Variant& Value) override;
  bool IsValidIPHost(const std::u16string& HostString) override;
  std::u16string NormalizePath(const std::u16string& path) override;
  int16_t NumberOfSpaces(const std::u16string& txt) override;
  int16_t NumberOfWords(const std::u16string& txt) override;
  Variant NumbersOnly(const int16_t& KeyAscii, const uint8_t& pLength) override;
  int16_t RandomNumber(const int16_t& Upper, const int16_t& Lower) override;
  std::u16string RemoveChars(const std::u16string& pMessage,
                             const std::u16string& pRemovable) override;
  std::u16string RomanFromNumeric(int32_t Value) override;
  int32_t RomanToNumeric(const std::u16string& Roman) override;
  std::u16string SoundsLike(const std::u16string& pWord, uint8_t& pAccuracy) override;
  std::u16string Swap(const std::u16string& pMessage, const std::u16string& pOldStr,
                      const std::u16string& pNewStr) override;
  std::u16string TrimSpaces(const std::u16string& pMessage) override;
  Variant UpperCaseOnly(const int16_t& KeyAscii) override;
  void Wait(const Variant& HowManySecs) override;

 private:
  std::u16string GroupToWords(int16_t n);
  bool IsTopLevelDomain(const std::u16string& label);

  // GetToken's remainder: token_text_ from token_start_ on.
  std::u16string token_text_;
  size_t token_start_ = 0;
};

}  // namespace kestrum
