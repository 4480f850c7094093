#include "Auction/Globals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <set>

#include "Auction/Auction.h"
#include "Auction/Catalog.h"
#include "automation/Platform.h"
#include "automation/Registry.h"
#include "automation/Unicode.h"
#include "automation/testing/TestDates.h"

namespace vendaro {
namespace {

using automation::ClassInfo;
using automation::InterfaceInfo;
using automation::MemberKind;
using automation::ObjectRef;
using automation::Variant;
using automation::testing::At;

// "Get Name" for a property get, "Name" for a method.
std::vector<std::string> MembersOf(const InterfaceInfo& iface) {
  std::vector<std::string> names;
  for (const automation::MemberInfo& m : iface.members) {
    names.push_back((m.kind == MemberKind::PropertyGet ? "Get " : "") + automation::ToUtf8(m.name));
  }
  return names;
}

const ClassInfo& ClassNamed(std::u16string_view name) {
  for (const ClassInfo* cls : VendaroLibrary().classes) {
    if (cls->name == name) return *cls;
  }
  throw std::runtime_error("no class " + automation::ToUtf8(name));
}

TEST(VendaroIdentityTest, InterfacesListTheirMembersInSlotOrder) {
  const std::vector<std::string> iauction = {"Get DB",
                                             "Execute",
                                             "SafeSQL",
                                             "Get Contacts",
                                             "Get Catalog",
                                             "Get Bidding",
                                             "CreateInsertRecordset",
                                             "SetAbort",
                                             "SetCommit"};
  struct Case {
    const char16_t* cls;
    size_t interface_index;
    const char16_t* interface_name;
    std::vector<std::string> members;
  } cases[] = {
      {u"Auction",
       0,
       u"_Auction",
       {"Configure", "Get Catalog", "Get Contacts", "TimeToClose", "Get Bidding", "Get Version"}},
      {u"Auction", 1, u"_IAuction", iauction},
      {u"IAuction", 0, u"_IAuction", iauction},
      {u"Contacts", 0, u"_Contacts", {"Configure", "GetContact", "GetContactByEmail"}},
      {u"Catalog",
       0,
       u"_Catalog",
       {"Configure", "GetTopLevelAuctionTypes", "GetSubAuctionTypes", "GetAuctionType", "GetItem",
        "GetFeaturedItems", "GetItemsInAuctionType", "GetItemData", "GetIncrement",
        "RegisterItem"}},
      {u"Item", 0, u"_Item", {"Configure",       "Get Okay",          "Get ID",
                              "Get Name",        "Get AuctionTypeID", "Get AuctionTypeName",
                              "Get HasBids",     "Get NumBids",       "Get HasReserve",
                              "Get Price",       "Get Reserve",       "Get StartPrice",
                              "Get Increment",   "Get Closes",        "Get TimeToClose",
                              "Get IsClosed",    "Get Quantity",      "Get Contact",
                              "Get Description", "Get NextBidAmount", "Get Bids",
                              "ProcessBids"}},
      {u"Bidding",
       0,
       u"_Bidding",
       {"Configure", "MakeBid", "GetBid", "CancelBid", "AcceptBid", "GetBidsForItem",
        "ProcessBids"}},
  };
  for (const Case& c : cases) {
    const ClassInfo& cls = ClassNamed(c.cls);
    ASSERT_GT(cls.interfaces.size(), c.interface_index);
    const InterfaceInfo& iface = *cls.interfaces[c.interface_index];
    EXPECT_EQ(iface.name, c.interface_name);
    EXPECT_EQ(MembersOf(iface), c.members) << automation::ToUtf8(c.interface_name);
  }
  EXPECT_EQ(ClassNamed(u"Auction").interfaces.size(), 2u);
}

TEST(VendaroIdentityTest, ParametersCarryTheirPassingAndDefaults) {
  struct Case {
    const char16_t* cls;
    const char16_t* member;
    size_t param;
    const char16_t* name;
    bool optional, by_ref;
    Variant default_value;
  } cases[] = {
      {u"IAuction", u"Execute", 1, u"UseCursors", true, false, Variant(false)},
      {u"Catalog", u"GetItemsInAuctionType", 1, u"IncludeAllDescendants", true, false,
       Variant(true)},
      {u"Catalog", u"RegisterItem", 6, u"DaysToRun", false, false, Variant()},
      {u"Item", u"AuctionTypeName", 0, u"LongName", true, false, Variant(true)},
      {u"Bidding", u"MakeBid", 3, u"Problem", false, true, Variant()},
      {u"Bidding", u"GetBid", 1, u"UseCursors", true, false, Variant(false)},
      {u"Bidding", u"GetBidsForItem", 1, u"UseCursors", true, false, Variant(false)},
      {u"Bidding", u"GetBidsForItem", 2, u"UseView", true, false, Variant(true)},
  };
  for (const Case& c : cases) {
    const automation::MemberInfo* m = automation::FindAnyMember(ClassNamed(c.cls), c.member);
    ASSERT_NE(m, nullptr);
    ASSERT_GT(m->params.size(), c.param);
    const automation::ParamInfo& p = m->params[c.param];
    const std::string where = automation::ToUtf8(std::u16string(c.member) + u"." + c.name);
    EXPECT_EQ(p.name, c.name) << where;
    EXPECT_EQ(p.optional, c.optional) << where;
    EXPECT_EQ(p.by_ref, c.by_ref) << where;
    EXPECT_TRUE(automation::SameValue(p.default_value.value_or(Variant()), c.default_value))
        << where;
  }
}

TEST(VendaroIdentityTest, LibraryAndClassIdentities) {
  const automation::LibraryInfo& library = VendaroLibrary();
  EXPECT_EQ(library.name, u"Vendaro");
  EXPECT_EQ(library.version.major, 4);
  EXPECT_EQ(library.version.minor, 0);
  EXPECT_EQ(library.lcid, 0x0409u);
  const std::regex guid("\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}");
  std::set<std::string> ids{library.libid};
  std::set<std::u16string> names;
  for (const ClassInfo* cls : library.classes) {
    names.insert(cls->name);
    EXPECT_EQ(cls->progid, u"Vendaro." + cls->name);
    EXPECT_EQ(cls->interfaces.front()->name, u"_" + cls->name);
    ids.insert(cls->clsid);
    for (const InterfaceInfo* iface : cls->interfaces) ids.insert(iface->iid);
  }
  EXPECT_EQ(names, (std::set<std::u16string>{u"Auction", u"Catalog", u"Contacts", u"IAuction",
                                             u"Item", u"Bidding", u"ProxyBidding", u"BidHistory"}));
  // One library, eight classes, eight interfaces (_IAuction shared): all distinct.
  EXPECT_EQ(ids.size(), 17u);
  for (const std::string& id : ids) EXPECT_TRUE(std::regex_match(id, guid)) << id;
}

TEST(VendaroIdentityTest, VersionRecordIsReadAtRunTime) {
  const automation::VersionRecord& v = VendaroLibrary().version_record;
  EXPECT_EQ((std::vector<int>{v.major, v.minor, v.build, v.revision}),
            (std::vector<int>{1, 1, 0, 9}));
  EXPECT_EQ(v.text, u"1.01.0009");
  auto auction = std::make_shared<Auction>();
  EXPECT_EQ(auction->Version(), u"1.1.9");
  EXPECT_NE(std::filesystem::canonical(VENDARO_PATH).string().find("libvendaro.so.1.1.0.9"),
            std::string::npos);
}

class VendaroRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_ = std::filesystem::temp_directory_path() /
                ("vendaro-registry-" + std::to_string(::getpid()) + ".txt");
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
    EXPECT_EQ(&object->class_info(), cls);
  }
}

TEST_F(VendaroRegistryTest, RootHandsOutFreshSiblingsAndAnInertGatewayClass) {
  ObjectRef auction = automation::CreateObject(u"Vendaro.Auction");
  EXPECT_TRUE(automation::SameValue(automation::CallMember(*auction, u"Configure", u"x.db"),
                                    Variant(true)));
  Variant first = automation::GetProperty(*auction, u"catalog");
  Variant second = automation::GetProperty(*auction, u"Catalog");
  ASSERT_TRUE(first.object() && *first.object());
  EXPECT_NE(*first.object(), *second.object());
  EXPECT_EQ((*first.object())->class_info().progid, u"Vendaro.Catalog");

  ObjectRef gateway = automation::CreateObject(u"Vendaro.IAuction");
  EXPECT_TRUE(automation::GetProperty(*gateway, u"DB").IsNothing());
  EXPECT_TRUE(automation::CallMember(*gateway, u"Execute", u"SELECT 1").IsNothing());
  EXPECT_TRUE(
      automation::SameValue(automation::CallMember(*gateway, u"SafeSQL", u"a'b"), Variant(u"")));
}

TEST(AuctionTest, SafeSqlDoublesEveryApostrophe) {
  auto auction = std::make_shared<Auction>();
  EXPECT_EQ(auction->SafeSQL(u"O'Brien"), u"O''Brien");
  EXPECT_EQ(auction->SafeSQL(u"''"), u"''''");
  EXPECT_EQ(auction->SafeSQL(u""), u"");
}

TEST(GlobalsTest, FormatTimeToCloseCountsMinuteBoundaries) {
  auto clock = std::make_shared<automation::FixedClock>(At(2026, 12, 22, 10, 0, 45));
  automation::SetClock(clock);
  const double kMinute = 1.0 / (24 * 60);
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
  clock->Set(At(2026, 12, 22, 10));
  EXPECT_EQ(auction->TimeToClose(automation::Date{At(2026, 12, 22, 10).days + 61 * kMinute}),
            u"1 hr, 1 min");
  automation::SetClock(nullptr);
}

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
