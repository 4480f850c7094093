// Utils: the member table of _Utils, in slot order. The helpers themselves
// are in UtilsText.cpp, UtilsNumberWords.cpp, UtilsRoman.cpp,
// UtilsPhonetic.cpp, UtilsHostNames.cpp, UtilsFiles.cpp and UtilsValues.cpp.
#include "Common/Utils.h"

#include "Common/Kestrum.h"

namespace kestrum {

using automation::VarType;

const automation::ClassInfo& Utils::Class() {
  using automation::In;
  using automation::Method;
  using automation::Opt;
  using automation::OptRef;
  using automation::Ref;
  using automation::Sub;
  static const automation::InterfaceInfo kInterface{
      u"_Utils",
      kUtilsInterfaceId,
      {1, 0},
      {Method(
           u"AlphaNumbers", &UtilsInterface::AlphaNumbers, VarType::Variant,
           {In(u"pString", VarType::String), OptRef(u"ToChars", VarType::Boolean, Variant(false))}),
       Method(u"AscSeq", &UtilsInterface::AscSeq, VarType::Integer,
              {Ref(u"pChar", VarType::String)}),
       Method(
           u"CapitaliseWords", &UtilsInterface::CapitaliseWords, VarType::String,
           {Ref(u"pMessage", VarType::String), OptRef(u"pDelimiter", VarType::String, Variant(u"")),
            OptRef(u"MinLength", VarType::Integer, Variant(int16_t{0}))}),
       Method(u"Convert", &UtilsInterface::Convert, VarType::String,
              {In(u"pMessage", VarType::String), Ref(u"pOldChar", VarType::String),
               Ref(u"pNewChar", VarType::String)}),
       Method(u"Direction", &UtilsInterface::Direction, VarType::Variant,
              {Ref(u"pDirection", VarType::Variant)}),
       Method(u"English", &UtilsInterface::English, VarType::String, {In(u"n", VarType::Currency)}),
       Method(u"FileContents", &UtilsInterface::FileContents, VarType::String,
              {Ref(u"OSFilename", VarType::String)}),
       Method(u"FileCopy", &UtilsInterface::FileCopy, VarType::Boolean,
              {Ref(u"SourceFile", VarType::String), Ref(u"TargetFile", VarType::String)}),
       Method(u"FileDelete", &UtilsInterface::FileDelete, VarType::Boolean,
              {Ref(u"FullPathAndFile", VarType::Variant)}),
       Method(
           u"FileDir", &UtilsInterface::FileDir, VarType::Boolean,
           {Ref(u"osPath", VarType::String), OptRef(u"MakeIt", VarType::Boolean, Variant(false))}),
       Method(u"FileExists", &UtilsInterface::FileExists, VarType::Boolean,
              {Ref(u"FullPathAndFile", VarType::Variant)}),
       Method(u"FileExtension", &UtilsInterface::FileExtension, VarType::String,
              {In(u"FileName", VarType::String)}),
       Method(u"FileKill", &UtilsInterface::FileKill, VarType::Boolean,
              {Ref(u"FileMask", VarType::String)}),
       Method(u"FixNull", &UtilsInterface::FixNull, VarType::String,
              {Ref(u"pVal", VarType::Variant)}),
       Method(u"GenderType", &UtilsInterface::GenderType, VarType::Variant,
              {Ref(u"pGender", VarType::Variant)}),
       Method(u"GetToken", &UtilsInterface::GetToken, VarType::String,
              {In(u"txt", VarType::String), In(u"Delimiter", VarType::String)}),
       Method(u"Greeting", &UtilsInterface::Greeting, VarType::String,
              {OptRef(u"vTime", VarType::Variant, Variant(u""))}),
       Method(u"IsLeapYear", &UtilsInterface::IsLeapYear, VarType::Boolean,
              {In(u"SomeValue", VarType::Variant)}),
       Method(u"IsNothing", &UtilsInterface::IsNothing, VarType::Boolean,
              {Ref(u"Value", VarType::Variant)}),
       Method(u"IsValidIPHost", &UtilsInterface::IsValidIPHost, VarType::Boolean,
              {Ref(u"HostString", VarType::String)}),
       Method(u"NormalizePath", &UtilsInterface::NormalizePath, VarType::String,
              {In(u"path", VarType::String)}),
       Method(u"NumberOfSpaces", &UtilsInterface::NumberOfSpaces, VarType::Integer,
              {Ref(u"txt", VarType::String)}),
       Method(u"NumberOfWords", &UtilsInterface::NumberOfWords, VarType::Integer,
              {Ref(u"txt", VarType::String)}),
       Method(u"NumbersOnly", &UtilsInterface::NumbersOnly, VarType::Variant,
              {Ref(u"KeyAscii", VarType::Integer),
               OptRef(u"pLength", VarType::Byte, Variant(uint8_t{0}))}),
       Method(u"RandomNumber", &UtilsInterface::RandomNumber, VarType::Integer,
              {Ref(u"Upper", VarType::Integer), Ref(u"Lower", VarType::Integer)}),
       Method(u"RemoveChars", &UtilsInterface::RemoveChars, VarType::String,
              {Ref(u"pMessage", VarType::String), Ref(u"pRemovable", VarType::String)}),
       Method(u"RomanFromNumeric", &UtilsInterface::RomanFromNumeric, VarType::String,
              {In(u"Value", VarType::Long)}),
       Method(u"RomanToNumeric", &UtilsInterface::RomanToNumeric, VarType::Long,
              {In(u"Roman", VarType::String)}),
       // Pure computation on its argument: called with the interpreter lock kept.
       automation::InMemory(Method(u"SoundsLike", &UtilsInterface::SoundsLike, VarType::String,
                                   {In(u"pWord", VarType::String),
                                    OptRef(u"pAccuracy", VarType::Byte, Variant(uint8_t{4}))})),
       Method(u"Swap", &UtilsInterface::Swap, VarType::String,
              {In(u"pMessage", VarType::String), Ref(u"pOldStr", VarType::String),
               Ref(u"pNewStr", VarType::String)}),
       Method(u"TrimSpaces", &UtilsInterface::TrimSpaces, VarType::String,
              {Ref(u"pMessage", VarType::String)}),
       Method(u"UpperCaseOnly", &UtilsInterface::UpperCaseOnly, VarType::Variant,
              {Ref(u"KeyAscii", VarType::Integer)}),
       Sub(u"Wait", &UtilsInterface::Wait, {Ref(u"HowManySecs", VarType::Variant)})}};
  static const automation::ClassInfo kClass{
      u"Utils", kUtilsClassId, u"Kestrum.Utils", {&kInterface}, [] {
        return automation::ObjectRef(std::make_shared<Utils>());
      }};
  return kClass;
}

}  // namespace kestrum
