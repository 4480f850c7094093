/*
 * Checks how the library looks from outside: its list of classes and identifiers, the creation of
 * objects by name, and the data source that adoUtils keeps for each thread. The first two tests go
 * through KestrumLibrary() and CreateObject, while the last one uses adoUtils directly.
 */
#include "Common/Kestrum.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Common/Utils.h"
#include "Common/adoUtils.h"
#include "Common/sqlUtils.h"
#include "automation/hosting/Registry.h"
#include "automation/values/Unicode.h"

namespace kestrum {
namespace {

using automation::ClassInfo;

// The members, parameters and identities themselves are in Kestrum.typelib,
// which the typelib_golden test compares with the library's dump.
TEST(KestrumIdentity, LibraryListsEachClassTableWithDistinctIdentifiers) {
  const automation::LibraryInfo& library = KestrumLibrary();
  EXPECT_EQ(library.classes, (std::vector<const ClassInfo*>{&Utils::Class(), &adoUtils::Class(),
                                                            &sqlUtils::Class()}));
  std::vector<std::string> ids = {library.libid};
  for (const ClassInfo* cls : library.classes) {
    ids.push_back(cls->clsid);
    for (const automation::InterfaceInfo* iface : cls->interfaces) ids.push_back(iface->iid);
  }
  // Compares each pair once. The length 38 is 32 hex digits, 4 hyphens and 2 braces, so an
  // identifier without its braces fails here.
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(ids[i].size(), 38u);
    for (size_t j = i + 1; j < ids.size(); ++j) EXPECT_NE(ids[i], ids[j]);
  }
}

TEST(KestrumIdentity, CreatedByProgrammaticIdentifier) {
  for (const char16_t* progid : {u"Kestrum.Utils", u"Kestrum.adoUtils", u"Kestrum.sqlUtils"}) {
    const automation::ObjectRef object = automation::CreateObject(progid);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->class_info().progid, progid);
  }
  // Both names are in lower case here, so lookup has to ignore case. The accuracy is left out, and
  // the table's default of 4 gives one letter and three digits.
  const automation::ObjectRef utils = automation::CreateObject(u"kestrum.utils");
  EXPECT_EQ(*automation::CallMember(*utils, u"soundslike", u"Tymczak").get_if<std::u16string>(),
            u"T520");
}

TEST(KestrumIdentity, DataSourceNameIsSharedPerThread) {
  adoUtils first, second;
  EXPECT_TRUE(first.ConnectDSN(u"Provider=SQLite;Data Source=a.db"));
  EXPECT_EQ(adoUtils::DataSourceName(), u"Provider=SQLite;Data Source=a.db");
  // The preset text shows that the other thread really assigned an empty string; join() makes the
  // read below free of a race.
  std::u16string seen_elsewhere = u"unset";
  std::thread([&] { seen_elsewhere = adoUtils::DataSourceName(); }).join();
  EXPECT_EQ(seen_elsewhere, u"");
  // Clearing through the second object also clears what the first one set.
  second.ConnectDSN(u"");
  EXPECT_EQ(adoUtils::DataSourceName(), u"");
}

}  // namespace
}  // namespace kestrum
