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

#include "automation/MemberTable.h"
#include "automation/Object.h"
#include "automation/Variant.h"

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

  virtual Variant AlphaNumbers(const std::u16string& pString, const bool& ToChars) = 0;
  virtual int16_t AscSeq(std::u16string& pChar) = 0;
  virtual std::u16string CapitaliseWords(std::u16string& pMessage, std::u16string& pDelimiter,
                                         const int16_t& MinLength) = 0;
  virtual std::u16string Convert(const std::u16string& pMessage, const std::u16string& pOldChar,
                                 const std::u16string& pNewChar) = 0;
  virtual Variant Direction(const Variant& pDirection) = 0;
  virtual std::u16string English(Currency n) = 0;
  virtual std::u16string FileContents(const std::u16string& OSFilename) = 0;
  virtual bool FileCopy(const std::u16string& SourceFile, const std::u16string& TargetFile) = 0;
  virtual bool FileDelete(const Variant& FullPathAndFile) = 0;
  virtual bool FileDir(const std::u16string& osPath, const bool& MakeIt) = 0;
  virtual bool FileExists(const Variant& FullPathAndFile) = 0;
  virtual std::u16string FileExtension(const std::u16string& FileName) = 0;
  virtual bool FileKill(const std::u16string& FileMask) = 0;
  virtual std::u16string FixNull(const Variant& pVal) = 0;
  virtual Variant GenderType(const Variant& pGender) = 0;
  virtual std::u16string GetToken(const std::u16string& txt, const std::u16string& Delimiter) = 0;
  virtual std::u16string Greeting(Variant& vTime) = 0;
  virtual bool IsLeapYear(const Variant& SomeValue) = 0;
  virtual bool IsNothing(const Variant& Value) = 0;
  virtual bool IsValidIPHost(const std::u16string& HostString) = 0;
  virtual std::u16string NormalizePath(const std::u16string& path) = 0;
  virtual int16_t NumberOfSpaces(const std::u16string& txt) = 0;
  virtual int16_t NumberOfWords(const std::u16string& txt) = 0;
  virtual Variant NumbersOnly(const int16_t& KeyAscii, const uint8_t& pLength) = 0;
  virtual int16_t RandomNumber(const int16_t& Upper, const int16_t& Lower) = 0;
  virtual std::u16string RemoveChars(const std::u16string& pMessage,
                                     const std::u16string& pRemovable) = 0;
  virtual std::u16string RomanFromNumeric(int32_t Value) = 0;
  virtual int32_t RomanToNumeric(const std::u16string& Roman) = 0;
  virtual std::u16string SoundsLike(const std::u16string& pWord, uint8_t& pAccuracy) = 0;
  virtual std::u16string Swap(const std::u16string& pMessage, const std::u16string& pOldStr,
                              const std::u16string& pNewStr) = 0;
  virtual std::u16string TrimSpaces(const std::u16string& pMessage) = 0;
  virtual Variant UpperCaseOnly(const int16_t& KeyAscii) = 0;
  virtual void Wait(const Variant& HowManySecs) = 0;
};

class Utils : public automation::Object, public UtilsInterface {
 public:
  // The class's identity and member tables.
  static const automation::ClassInfo& Class();
  const automation::ClassInfo& class_info() const override { return Class(); }

  // Parameters the caller passes by reference but that are only read are
  // taken by value or const reference, so nothing is ever written back
  // into them; the non-const references are the ones written back.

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
