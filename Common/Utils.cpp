// Utils: the member table of _Utils, in slot order. The helpers themselves
// are in UtilsText.cpp, UtilsNumberWords.cpp, UtilsRoman.cpp,
// UtilsPhonetic.cpp, UtilsHostNames.cpp, UtilsFiles.cpp and UtilsValues.cpp.
#include "Common/Utils.h"

#include "Common/Kestrum.h"

namespace kestrum {

// Returns the one description of this class that both the library list and class_info() use. The
// two statics are built on the first call, and C++ makes that initialisation happen once even when
// threads race. Callers may keep the address, as KestrumLibrary() does, and the identity test
// compares these pointers.
const automation::ClassInfo& Utils::Class() {
  using automation::In;
  using automation::Method;
  using automation::Opt;
  using automation::OptRef;
  using automation::Ref;
  using automation::Sub;
  // The rows follow the order of the virtual methods in UtilsInterface, so a method added or moved
  // there needs the same change here. Ref marks how the caller passes a parameter and does not
  // promise a write-back: Swap takes pOldStr as Ref but reads it through a const reference. A
  // default carries the C++ type of its parameter, such as int16_t for MinLength and uint8_t for
  // pAccuracy. Greeting's vTime is itself a Variant, and its empty text stands for the current
  // time.
  static const automation::InterfaceInfo kInterface{
      u"_Utils",
      kUtilsInterfaceId,
      {1, 0},
      {Method(u"AlphaNumbers", &UtilsInterface::AlphaNumbers,
              {In(u"pString"), OptRef(u"ToChars", Variant(false))}),
       Method(u"AscSeq", &UtilsInterface::AscSeq, {Ref(u"pChar")}),
       Method(u"CapitaliseWords", &UtilsInterface::CapitaliseWords,
              {Ref(u"pMessage"), OptRef(u"pDelimiter", Variant(u"")),
               OptRef(u"MinLength", Variant(int16_t{0}))}),
       Method(u"Convert", &UtilsInterface::Convert,
              {In(u"pMessage"), Ref(u"pOldChar"), Ref(u"pNewChar")}),
       Method(u"Direction", &UtilsInterface::Direction, {Ref(u"pDirection")}),
       Method(u"English", &UtilsInterface::English, {In(u"n")}),
       Method(u"FileContents", &UtilsInterface::FileContents, {Ref(u"OSFilename")}),
       Method(u"FileCopy", &UtilsInterface::FileCopy, {Ref(u"SourceFile"), Ref(u"TargetFile")}),
       Method(u"FileDelete", &UtilsInterface::FileDelete, {Ref(u"FullPathAndFile")}),
       Method(u"FileDir", &UtilsInterface::FileDir,
              {Ref(u"osPath"), OptRef(u"MakeIt", Variant(false))}),
       Method(u"FileExists", &UtilsInterface::FileExists, {Ref(u"FullPathAndFile")}),
       Method(u"FileExtension", &UtilsInterface::FileExtension, {In(u"FileName")}),
       Method(u"FileKill", &UtilsInterface::FileKill, {Ref(u"FileMask")}),
       Method(u"FixNull", &UtilsInterface::FixNull, {Ref(u"pVal")}),
       Method(u"GenderType", &UtilsInterface::GenderType, {Ref(u"pGender")}),
       Method(u"GetToken", &UtilsInterface::GetToken, {In(u"txt"), In(u"Delimiter")}),
       Method(u"Greeting", &UtilsInterface::Greeting, {OptRef(u"vTime", Variant(u""))}),
       Method(u"IsLeapYear", &UtilsInterface::IsLeapYear, {In(u"SomeValue")}),
       Method(u"IsNothing", &UtilsInterface::IsNothing, {Ref(u"Value")}),
       Method(u"IsValidIPHost", &UtilsInterface::IsValidIPHost, {Ref(u"HostString")}),
       Method(u"NormalizePath", &UtilsInterface::NormalizePath, {In(u"path")}),
       Method(u"NumberOfSpaces", &UtilsInterface::NumberOfSpaces, {Ref(u"txt")}),
       Method(u"NumberOfWords", &UtilsInterface::NumberOfWords, {Ref(u"txt")}),
       Method(u"NumbersOnly", &UtilsInterface::NumbersOnly,
              {Ref(u"KeyAscii"), OptRef(u"pLength", Variant(uint8_t{0}))}),
       Method(u"RandomNumber", &UtilsInterface::RandomNumber, {Ref(u"Upper"), Ref(u"Lower")}),
       Method(u"RemoveChars", &UtilsInterface::RemoveChars, {Ref(u"pMessage"), Ref(u"pRemovable")}),
       Method(u"RomanFromNumeric", &UtilsInterface::RomanFromNumeric, {In(u"Value")}),
       Method(u"RomanToNumeric", &UtilsInterface::RomanToNumeric, {In(u"Roman")}),
       // Pure computation on its argument: called with the interpreter lock kept.
       automation::InMemory(Method(u"SoundsLike", &UtilsInterface::SoundsLike,
                                   {In(u"pWord"), OptRef(u"pAccuracy", Variant(uint8_t{4}))})),
       Method(u"Swap", &UtilsInterface::Swap, {In(u"pMessage"), Ref(u"pOldStr"), Ref(u"pNewStr")}),
       Method(u"TrimSpaces", &UtilsInterface::TrimSpaces, {Ref(u"pMessage")}),
       Method(u"UpperCaseOnly", &UtilsInterface::UpperCaseOnly, {Ref(u"KeyAscii")}),
       Sub(u"Wait", &UtilsInterface::Wait, {Ref(u"HowManySecs")})}};
  // Holds a pointer to kInterface, which therefore has to be static and declared first. The third
  // text is the name that scripts pass to create the object.
  static const automation::ClassInfo kClass{
      u"Utils", kUtilsClassId, u"Kestrum.Utils", {&kInterface}, [] {
        // Makes a new object on every call, so two scripts that each create a Utils do not disturb
        // each other's GetToken remainder.
        return automation::ObjectRef(std::make_shared<Utils>());
      }};
  return kClass;
}

}  // namespace kestrum
