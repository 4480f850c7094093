#include "Common/Kestrum.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Common/Utils.h"
#include "Common/adoUtils.h"
#include "Common/sqlUtils.h"
#include "automation/Registry.h"
#include "automation/Unicode.h"

namespace kestrum {
namespace {

using automation::ClassInfo;
using automation::Variant;
using automation::VarType;

std::vector<std::u16string> MemberNames(const ClassInfo& cls) {
  std::vector<std::u16string> names;
  for (const auto& m : cls.interfaces.front()->members) names.push_back(m.name);
  return names;
}

const automation::ParamInfo& Param(const ClassInfo& cls, std::u16string_view member, size_t i) {
  return automation::FindMember(cls, member, automation::MemberKind::Method)->params.at(i);
}

TEST(KestrumIdentity, InterfacesInSlotOrder) {
  EXPECT_EQ(MemberNames(sqlUtils::Class()),
            (std::vector<std::u16string>{u"PrepSQL", u"SQLDate", u"sqlDateOnly", u"sqlDateTime",
                                         u"sqlTimeOnly"}));
  EXPECT_EQ(MemberNames(adoUtils::Class()),
            (std::vector<std::u16string>{u"ConnectDSN", u"GetRS", u"PutRS", u"Datashape",
                                         u"EmptyRS", u"Clone"}));
  EXPECT_EQ(MemberNames(Utils::Class()),
            (std::vector<std::u16string>{
                u"AlphaNumbers",  u"AscSeq",         u"CapitaliseWords",  u"Convert",
                u"Direction",     u"English",        u"FileContents",     u"FileCopy",
                u"FileDelete",    u"FileDir",        u"FileExists",       u"FileExtension",
                u"FileKill",      u"FixNull",        u"GenderType",       u"GetToken",
                u"Greeting",      u"IsLeapYear",     u"IsNothing",        u"IsValidIPHost",
                u"NormalizePath", u"NumberOfSpaces", u"NumberOfWords",    u"NumbersOnly",
                u"RandomNumber",  u"RemoveChars",    u"RomanFromNumeric", u"RomanToNumeric",
                u"SoundsLike",    u"Swap",           u"TrimSpaces",       u"UpperCaseOnly",
                u"Wait"}));
}

TEST(KestrumIdentity, LibraryDescription) {
  const automation::LibraryInfo& library = KestrumLibrary();
  EXPECT_EQ(library.name, u"Kestrum");
  EXPECT_EQ(library.version.major, 7);
  EXPECT_EQ(library.version.minor, 0);
  EXPECT_EQ(library.lcid, 0x0409u);
  EXPECT_EQ(library.version_record.major, 1);
  EXPECT_EQ(library.version_record.minor, 0);
  EXPECT_EQ(library.version_record.build, 0);
  EXPECT_EQ(library.version_record.revision, 15);
  EXPECT_EQ(library.version_record.text, u"1.00.0015");
  struct Expected {
    const ClassInfo* cls;
    const char16_t *name, *interface_name, *progid;
    uint16_t major, minor;
  } expected[] = {{&Utils::Class(), u"Utils", u"_Utils", u"Kestrum.Utils", 1, 0},
                  {&adoUtils::Class(), u"adoUtils", u"_adoUtils", u"Kestrum.adoUtils", 1, 1},
                  {&sqlUtils::Class(), u"sqlUtils", u"_sqlUtils", u"Kestrum.sqlUtils", 1, 0}};
  ASSERT_EQ(library.classes.size(), 3u);
  std::vector<std::string> ids = {library.libid};
  for (size_t i = 0; i < 3; ++i) {
    const ClassInfo& cls = *library.classes[i];
    EXPECT_EQ(&cls, expected[i].cls);
    EXPECT_EQ(cls.name, expected[i].name);
    EXPECT_EQ(cls.progid, expected[i].progid);
    ASSERT_EQ(cls.interfaces.size(), 1u);
    EXPECT_EQ(cls.interfaces[0]->name, expected[i].interface_name);
    EXPECT_EQ(cls.interfaces[0]->version.major, expected[i].major);
    EXPECT_EQ(cls.interfaces[0]->version.minor, expected[i].minor);
    ids.push_back(cls.clsid);
    ids.push_back(cls.interfaces[0]->iid);
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(ids[i].size(), 38u);
    for (size_t j = i + 1; j < ids.size(); ++j) EXPECT_NE(ids[i], ids[j]);
  }
}

TEST(KestrumIdentity, ParametersPassingAndDefaults) {
  struct Case {
    const ClassInfo* cls;
    const char16_t* member;
    size_t index;
    const char16_t* name;
    bool by_ref, optional;
    Variant default_value;
  } cases[] = {
      {&sqlUtils::Class(), u"SQLDate", 1, u"dbType", true, true, Variant(u"SQL")},
      {&sqlUtils::Class(), u"PrepSQL", 0, u"SQL", true, false, Variant()},
      {&Utils::Class(), u"AlphaNumbers", 1, u"ToChars", true, true, Variant(false)},
      {&Utils::Class(), u"CapitaliseWords", 2, u"MinLength", true, true, Variant(int16_t{0})},
      {&Utils::Class(), u"SoundsLike", 1, u"pAccuracy", true, true, Variant(uint8_t{4})},
      {&Utils::Class(), u"Greeting", 0, u"vTime", true, true, Variant(u"")},
      {&Utils::Class(), u"English", 0, u"n", false, false, Variant()},
      {&Utils::Class(), u"FileDir", 1, u"MakeIt", true, true, Variant(false)},
      {&adoUtils::Class(), u"GetRS", 2, u"LockType", true, true, Variant(1)},
      {&adoUtils::Class(), u"Clone", 1, u"LockType", false, true, Variant(4)},
      {&adoUtils::Class(), u"Datashape", 9, u"ParentFields", true, true, Variant(u"*")},
      {&adoUtils::Class(), u"Datashape", 5, u"ordParent", true, true, Variant(u"")},
  };
  for (const auto& c : cases) {
    const automation::ParamInfo& p = Param(*c.cls, c.member, c.index);
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.by_ref, c.by_ref) << automation::ToUtf8(p.name);
    EXPECT_EQ(p.optional, c.optional) << automation::ToUtf8(p.name);
    if (c.optional) {
      ASSERT_TRUE(p.default_value.has_value()) << automation::ToUtf8(p.name);
      EXPECT_TRUE(automation::SameValue(*p.default_value, c.default_value))
          << automation::ToUtf8(p.name);
    }
  }
  EXPECT_EQ(Param(adoUtils::Class(), u"GetRS", 0).type_name, u"Recordset");
}

TEST(KestrumIdentity, CreatedByProgrammaticIdentifier) {
  for (const char16_t* progid : {u"Kestrum.Utils", u"Kestrum.adoUtils", u"Kestrum.sqlUtils"}) {
    const automation::ObjectRef object = automation::CreateObject(progid);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->class_info().progid, progid);
  }
  const automation::ObjectRef utils = automation::CreateObject(u"kestrum.utils");
  EXPECT_EQ(*automation::CallMember(*utils, u"soundslike", u"Tymczak").get_if<std::u16string>(),
            u"T520");
}

TEST(KestrumIdentity, DataSourceNameIsSharedPerThread) {
  adoUtils first, second;
  EXPECT_TRUE(first.ConnectDSN(u"Provider=SQLite;Data Source=a.db"));
  EXPECT_EQ(adoUtils::DataSourceName(), u"Provider=SQLite;Data Source=a.db");
  std::u16string seen_elsewhere = u"unset";
  std::thread([&] { seen_elsewhere = adoUtils::DataSourceName(); }).join();
  EXPECT_EQ(seen_elsewhere, u"");
  second.ConnectDSN(u"");
  EXPECT_EQ(adoUtils::DataSourceName(), u"");
}

}  // namespace
}  // namespace kestrum
