// Utils is Kestrum's class of stand-alone helpers for script authors: text
// filters and tokenising, amounts in English words, Roman numerals, a
// phonetic key, host-name checks, file helpers and small value and date
// helpers. Scripts create it as "Kestrum.Utils" and call it by name; C++
// callers use the members below, in the slot order of _Utils.
//
// The only per-object state is GetToken's remainder. Like every automation
// object, a Utils object is used on the thread that created it.
#pragma once

#include <cstdint>
#include <string>

#include "automation/Dispatch.h"
#include "automation/Object.h"
#include "automation/Variant.h"

namespace kestrum {

using automation::Currency;
using automation::Variant;

class Utils : public automation::Object {
 public:
  static const automation::ClassInfo& Class();
  static const automation::InterfaceInfo& Interface();
  const automation::ClassInfo& class_info() const override { return Class(); }

  // Parameters the caller passes by reference but that are only read are
  // taken by value or const reference, so nothing is ever written back
  // into them; the non-const references are the ones written back.

  // Text helpers.
  Variant AlphaNumbers(const std::u16string& pString, const bool& ToChars);
  int16_t AscSeq(std::u16string& pChar);
  std::u16string CapitaliseWords(std::u16string& pMessage, std::u16string& pDelimiter,
                                 const int16_t& MinLength);
  std::u16string Convert(const std::u16string& pMessage, const std::u16string& pOldChar,
                         const std::u16string& pNewChar);
  // Value helpers.
  Variant Direction(const Variant& pDirection);
  // Number words.
  std::u16string English(Currency n);
  // File helpers.
  std::u16string FileContents(const std::u16string& OSFilename);
  bool FileCopy(const std::u16string& SourceFile, const std::u16string& TargetFile);
  bool FileDelete(const Variant& FullPathAndFile);
  bool FileDir(const std::u16string& osPath, const bool& MakeIt);
  bool FileExists(const Variant& FullPathAndFile);
  std::u16string FileExtension(const std::u16string& FileName);
  bool FileKill(const std::u16string& FileMask);
  std::u16string FixNull(const Variant& pVal);
  Variant GenderType(const Variant& pGender);
  std::u16string GetToken(const std::u16string& txt, const std::u16string& Delimiter);
  std::u16string Greeting(Variant& vTime);
  bool IsLeapYear(const Variant& SomeValue);
  bool IsNothing(const Variant& Value);
  bool IsValidIPHost(const std::u16string& HostString);
  std::u16string NormalizePath(const std::u16string& path);
  int16_t NumberOfSpaces(const std::u16string& txt);
  int16_t NumberOfWords(const std::u16string& txt);
  Variant NumbersOnly(const int16_t& KeyAscii, const uint8_t& pLength);
  int16_t RandomNumber(const int16_t& Upper, const int16_t& Lower);
  std::u16string RemoveChars(const std::u16string& pMessage, const std::u16string& pRemovable);
  std::u16string RomanFromNumeric(int32_t Value);
  int32_t RomanToNumeric(const std::u16string& Roman);
  std::u16string SoundsLike(const std::u16string& pWord, uint8_t& pAccuracy);
  std::u16string Swap(const std::u16string& pMessage, const std::u16string& pOldStr,
                      const std::u16string& pNewStr);
  std::u16string TrimSpaces(const std::u16string& pMessage);
  Variant UpperCaseOnly(const int16_t& KeyAscii);
  void Wait(const Variant& HowManySecs);

 private:
  std::u16string GroupToWords(int16_t n);
  bool IsTopLevelDomain(const std::u16string& label);

  // GetToken's remainder: token_text_ from token_start_ on.
  std::u16string token_text_;
  size_t token_start_ = 0;
};

}  // namespace kestrum
