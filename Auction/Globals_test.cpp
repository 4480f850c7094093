/*
 * Checks the library description, creation of its classes through a registry, and the date and
 * text helpers. The identity tests read VendaroLibrary() directly, while the registry tests
 * register the built library in a temporary registry file and reach objects by name, as an
 * automation caller would. The time-to-close test installs a fixed clock that the helpers read,
 * and has to take it out again at the end.
 */
#include "Auction/Globals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <set>

#include "Auction/Auction.h"
#include "Auction/Catalog.h"
#include "automation/hosting/Registry.h"
#include "automation/platform/Platform.h"
#include "automation/testing/TestDates.h"
#include "automation/values/Unicode.h"

namespace vendaro {
namespace {

using automation::ClassInfo;
using automation::InterfaceInfo;
using automation::ObjectRef;
using automation::Variant;
using automation::testing::At;

// The members, parameters and identities themselves are in Vendaro.typelib,
// which the typelib_golden test compares with the library's dump.
TEST(VendaroIdentityTest, ClassesFollowTheNamingRuleWithDistinctIdentifiers) {
  const automation::LibraryInfo& library = VendaroLibrary();
  // The set below compares identifiers as text, so one identifier in two letter cases would pass
  // as two; allowing lower-case digits only closes that gap.
  const std::regex guid("\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}");
  std::set<std::string> ids{library.libid};
  // Starts at 1 for the library's own identifier, already in the set. A duplicate leaves the set
  // smaller than the count.
  size_t count = 1;
  std::set<const InterfaceInfo*> interfaces;
  for (const ClassInfo* cls : library.classes) {
    EXPECT_EQ(cls->progid, u"Vendaro." + cls->name);
    EXPECT_EQ(cls->interfaces.front()->name, u"_" + cls->name);
    ids.insert(cls->clsid);
    ++count;
    for (const InterfaceInfo* iface : cls->interfaces) {
      // _IAuction is shared by Auction and IAuction: counted once.
      if (interfaces.insert(iface).second) {
        ids.insert(iface->iid);
        ++count;
      }
    }
  }
  EXPECT_EQ(ids.size(), count);
  for (const std::string& id : ids) EXPECT_TRUE(std::regex_match(id, guid)) << id;
}

// The same four numbers 1, 1, 0, 9 appear in several spellings: the record's text pads them and
// omits the build, Version() omits the build without padding, and the file name carries all four.
// A version change has to reach each of them.
TEST(VendaroIdentityTest, VersionRecordIsReadAtRunTime) {
  const automation::VersionRecord& v = VendaroLibrary().version_record;
  EXPECT_EQ((std::vector<int>{v.major, v.minor, v.build, v.revision}),
            (std::vector<int>{1, 1, 0, 9}));
  EXPECT_EQ(v.text, u"1.01.0009");
  auto auction = std::make_shared<Auction>();
  EXPECT_EQ(auction->Version(), u"1.1.9");
  // canonical follows symbolic links, so the name checked is that of the real file even when
  // VENDARO_PATH names a link.
  EXPECT_NE(std::filesystem::canonical(VENDARO_PATH).string().find("libvendaro.so.1.1.0.9"),
            std::string::npos);
}

class VendaroRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test processes running side by side from sharing a registry file.
    registry_ = std::filesystem::temp_directory_path() /
                ("vendaro-registry-" + std::to_string(::getpid()) + ".txt");
    // The path has to be set before registering, so that the entries go to the temporary file.
    automation::SetRegistryPath(registry_.string());
    automation::RegisterLibraryFile(VENDARO_PATH);
  }
  void TearDown() override {
    automation::SetRegistryPath("");
    std::filesystem::remove(registry_);
  }
  std::filesystem::path registry_;
};

TEST_F(VendaroRegistryTest, EveryClassIsCreatableByItsProgrammaticIdentifier) {
  for (const ClassInfo* cls : VendaroLibrary().classes) {
    ObjectRef object = automation::CreateObject(cls->progid);
    ASSERT_TRUE(object);
    // Compares addresses: the object must carry the very description listed in the library, not an
    // equal copy.
    EXPECT_EQ(&object->class_info(), cls);
  }
}

TEST_F(VendaroRegistryTest, RootHandsOutFreshSiblingsAndAnInertGatewayClass) {
  ObjectRef auction = automation::CreateObject(u"Vendaro.Auction");
  EXPECT_TRUE(automation::SameValue(automation::CallMember(*auction, u"Configure", u"x.db"),
                                    Variant(true)));
  Variant first = automation::GetProperty(*auction, u"catalog");
  // Read again with another spelling: member names match in either case, and each read gives a new
  // object.
  Variant second = automation::GetProperty(*auction, u"Catalog");
  ASSERT_TRUE(first.object() && *first.object());
  EXPECT_NE(*first.object(), *second.object());
  EXPECT_EQ((*first.object())->class_info().progid, u"Vendaro.Catalog");

  // Created by itself, this class has no data source behind it: null results arrive as Nothing and
  // SafeSQL drops its input.
  ObjectRef gateway = automation::CreateObject(u"Vendaro.IAuction");
  EXPECT_TRUE(automation::GetProperty(*gateway, u"DB").IsNothing());
  EXPECT_TRUE(automation::CallMember(*gateway, u"Execute", u"SELECT 1").IsNothing());
  EXPECT_TRUE(
      automation::SameValue(automation::CallMember(*gateway, u"SafeSQL", u"a'b"), Variant(u"")));
}

TEST(AuctionTest, SafeSqlDoublesEveryApostrophe) {
  auto auction = std::make_shared<Auction>();
  EXPECT_EQ(auction->SafeSQL(u"O'Brien"), u"O''Brien");
  // Text that is already doubled is doubled again, so a value must go through SafeSQL exactly
  // once.
  EXPECT_EQ(auction->SafeSQL(u"''"), u"''''");
  EXPECT_EQ(auction->SafeSQL(u""), u"");
}

TEST(GlobalsTest, FormatTimeToCloseCountsMinuteBoundaries) {
  // The 45 seconds tell boundaries from elapsed time: 10:01:15 is only 30 seconds away yet counts
  // as 1 minute, while 10:00:59 counts as 0.
  auto clock = std::make_shared<automation::FixedClock>(At(2026, 12, 22, 10, 0, 45));
  automation::SetClock(clock);
  const double kMinute = 1.0 / (24 * 60);
  // Only counts of 60 or more are split, so three hours past stays "-180 mins", and every number
  // but 1 takes the plural, -1 included. In the 1899 row the clock stands 66784920 minutes after
  // day 0 and the closing time 1080 before it, together 66786000.
  struct Case {
    automation::Date closes;
    const char16_t* text;
  } cases[] = {
      {At(2026, 12, 22, 10, 0, 0), u"0 mins"},
      {At(2026, 12, 22, 10, 0, 59), u"0 mins"},  // later in the same minute
      {At(2026, 12, 22, 10, 1, 15), u"1 min"},   // 30 seconds ahead, the next minute
      {At(2026, 12, 22, 10, 59, 0), u"59 mins"},
      {At(2026, 12, 22, 11, 1, 0), u"1 hr, 1 min"},
      {At(2026, 12, 22, 12, 0, 0), u"2 hrs, 0 mins"},
      {At(2026, 12, 23, 10, 0, 0), u"1 day, 0 mins"},
      {At(2026, 12, 23, 11, 0, 0), u"1 day, 1 hr, 0 mins"},
      {At(2026, 12, 24, 13, 5, 0), u"2 days, 3 hrs, 5 mins"},
      {At(2026, 12, 24, 10, 7, 0), u"2 days, 7 mins"},
      {At(2026, 12, 22, 9, 55, 0), u"-5 mins"},
      {At(2026, 12, 22, 9, 59, 59), u"-1 mins"},
      {At(2026, 12, 22, 7, 0, 0), u"-180 mins"},
      {At(1899, 12, 29, 6, 0, 0), u"-66786000 mins"},  // before day 0: 18 hours before it
      {At(9999, 12, 31, 23, 59, 0), u"2912087 days, 13 hrs, 59 mins"},
      {automation::Date{std::nan("")}, u"0 mins"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTimeToClose(c.closes), c.text) << c.closes.days;
  }
  auto auction = std::make_shared<Auction>();
  // The same clock object is still installed, so moving it changes the current time for the
  // helpers.
  clock->Set(At(2026, 12, 22, 10));
  // 61 minutes has no exact binary fraction of a day; rounding to whole seconds puts the sum on
  // 11:01:00 and not just short of it.
  EXPECT_EQ(auction->TimeToClose(automation::Date{At(2026, 12, 22, 10).days + 61 * kMinute}),
            u"1 hr, 1 min");
  automation::SetClock(nullptr);
}

// Around day 0 plain addition goes wrong: 29 December 1899 06:00 is -1.25, and adding 2 gives
// 0.75, 18:00 on the 30th. AddDays moves the day from -1 to 1 and then puts the 0.25 back, giving
// 1.25, 06:00 on the 31st.
TEST(GlobalsTest, AddDaysKeepsTheTimeOfDay) {
  struct Case {
    automation::Date from;
    int days;
    automation::Date to;
  } cases[] = {
      {At(2027, 3, 3, 10, 15, 30), 7, At(2027, 3, 10, 10, 15, 30)},
      {At(2027, 3, 3, 10, 15, 30), 0, At(2027, 3, 3, 10, 15, 30)},
      {At(2027, 3, 3, 10, 15, 30), -3, At(2027, 2, 28, 10, 15, 30)},
      {At(2028, 2, 28, 23, 59, 59), 1, At(2028, 2, 29, 23, 59, 59)},
      {At(1899, 12, 29, 6), 2, At(1899, 12, 31, 6)},  // across day 0, both ways
      {At(1900, 1, 1, 6), -4, At(1899, 12, 28, 6)},
      {At(2026, 12, 22, 10), 32767, At(2116, 9, 8, 10)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AddDays(c.from, c.days), c.to) << c.from.days << " " << c.days;
}

}  // namespace
}  // namespace vendaro
