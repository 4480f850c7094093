#include "Auction/Catalog.h"

#include <cmath>
#include <unordered_set>
#include <vector>

#include "Auction/Contacts.h"
#include "Auction/Globals.h"
#include "Auction/Item.h"
#include "Auction/internal/Errors.h"
#include "Auction/internal/Money.h"
#include "Auction/internal/Queries.h"
#include "automation/conversion/Convert.h"
#include "automation/hosting/MemberTable.h"
#include "automation/platform/Platform.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/DataSource.h"
#include "data/Recordset.h"
#include "data/SqlText.h"
#include "data/Transaction.h"

namespace vendaro {

namespace {

std::u16string AuctionTypesQuery(std::u16string_view where, std::u16string_view order_by) {
  return internal::SelectStatement(u"SELECT * FROM AuctionTypes", where, order_by);
}

// The engine behind an open connection, the shape provider's included.
bool OnPostgreSQL(data::Connection& connection) {
  return data::ResolveDataSource(connection.ConnectionString(), connection.Provider(), u"", u"")
             ->engine == data::Engine::PostgreSQL;
}

}  // namespace

using automation::In;
using automation::Method;
using automation::Obj;
using automation::Opt;

const automation::ClassInfo& Catalog::Class() {
  static const automation::InterfaceInfo kInterface{
      u"_Catalog",
      "{8d23b04f-778b-4c8b-915c-25cc62884ea3}",
      {1, 0},
      {Method(u"Configure", &CatalogInterface::Configure, {In(u"Auction", Obj(u"IAuction"))}),
       Method(u"GetTopLevelAuctionTypes", &CatalogInterface::GetTopLevelAuctionTypes,
              Obj(u"Recordset")),
       Method(u"GetSubAuctionTypes", &CatalogInterface::GetSubAuctionTypes, Obj(u"Recordset"),
              {In(u"CatID")}),
       Method(u"GetAuctionType", &CatalogInterface::GetAuctionType, Obj(u"Recordset"),
              {In(u"CatID")}),
       Method(u"GetItem", &CatalogInterface::GetItem, Obj(u"Recordset"), {In(u"ItemID")}),
       Method(u"GetFeaturedItems", &CatalogInterface::GetFeaturedItems, Obj(u"Recordset")),
       Method(u"GetItemsInAuctionType", &CatalogInterface::GetItemsInAuctionType, Obj(u"Recordset"),
              {In(u"CatID"), Opt(u"IncludeAllDescendants", true)}),
       Method(u"GetItemData", &CatalogInterface::GetItemData, Obj(u"Item"), {In(u"ItemID")}),
       Method(u"GetIncrement", &CatalogInterface::GetIncrement, {In(u"Price")}),
       Method(u"RegisterItem", &CatalogInterface::RegisterItem,
              {In(u"ContactID"), In(u"CatID"), In(u"Name"), In(u"Description"), In(u"Price"),
               In(u"ReservePrice"), In(u"DaysToRun"), In(u"Quantity")})}};

  static const automation::ClassInfo kClass{
      u"Catalog", "{79ca2e3a-e267-4694-8c6f-5eab0e5a09dc}", u"Vendaro.Catalog", {&kInterface}, [] {
        return automation::ObjectRef(std::make_shared<Catalog>());
      }};
  return kClass;
}

bool Catalog::Configure(Gateway Auction) {
  gateway_ = std::move(Auction);
  return false;
}

automation::ObjectRef Catalog::GetTopLevelAuctionTypes() {
  return QueryAuctionTypes(u"CatIDP=0", u"Name", false);
}

automation::ObjectRef Catalog::GetSubAuctionTypes(int32_t CatID) {
  return QueryAuctionTypes(u"CatIDP=" + data::PlainDecimal(CatID), u"Name", false);
}

automation::ObjectRef Catalog::GetAuctionType(int32_t CatID) {
  return QueryAuctionTypes(u"CatID=" + data::PlainDecimal(CatID), u"Name", false);
}

automation::ObjectRef Catalog::GetItem(int32_t ItemID) {
  return QueryAuctionItems(internal::ItemCondition(ItemID), u"", false);
}

automation::ObjectRef Catalog::GetFeaturedItems() { return QueryAuctionItems(u"", u"Name", false); }

automation::ObjectRef Catalog::GetItemsInAuctionType(int32_t CatID, bool IncludeAllDescendants) {
  if (!IncludeAllDescendants)
    return QueryAuctionItems(u"CatID=" + data::PlainDecimal(CatID), u"Name", false);
  std::vector<int32_t> types{CatID};
  AppendSubAuctionTypes(types, CatID);
  // SQLite refuses an expression nested deeper than 1,000 levels, which a
  // chain of OR terms is; past a few hundred types one IN list selects the
  // same items.
  std::u16string filter;
  if (types.size() <= kMaxOrTerms) {
    filter = u" CatID=" + data::PlainDecimal(CatID);
    for (size_t i = 1; i < types.size(); ++i)
      filter += u" OR CatID=" + data::PlainDecimal(types[i]);
  } else {
    filter = u" CatID IN (";
    for (size_t i = 0; i < types.size(); ++i)
      filter += (i ? u", " : u"") + data::PlainDecimal(types[i]);
    filter += u")";
  }
  return QueryAuctionItems(filter, u"Name", false);
}

std::shared_ptr<Item> Catalog::GetItemData(int32_t ItemID) {
  std::shared_ptr<data::Recordset> rs = internal::AsRecordset(GetItem(ItemID));
  std::shared_ptr<Item> item;
  if (!rs->Eof()) {
    // The item copies what it needs: the recordset is closed next.
    item = std::make_shared<Item>();
    item->Configure(gateway_, rs);
  }
  rs->Close();
  return item;
}

double Catalog::GetIncrement(double Price) {
  using internal::MoneyBelow;
  // A price that compares with nothing (not a number) falls in the first band.
  if (std::isnan(Price) || MoneyBelow(Price, 50)) return 1;
  if (MoneyBelow(Price, 250)) return 5;
  if (MoneyBelow(Price, 1000)) return 10;
  if (MoneyBelow(Price, 5000)) return 50;
  return 100;
}

int32_t Catalog::RegisterItem(int32_t ContactID, int32_t CatID, std::u16string Name,
                              std::u16string Description, double Price, double ReservePrice,
                              int16_t DaysToRun, int16_t Quantity) {
  const Gateway& gateway = internal::Configured(gateway_, u"Catalog");
  std::shared_ptr<data::Recordset> contact = internal::AsRecordset(
      internal::Sibling(gateway->Contacts(), u"Contacts")->GetContact(ContactID));
  if (contact->Eof())
    throw automation::Error(internal::kInvalidContact,
                            u"The Contact that was specified is inValid.", u"Vendaro.Catalog");
  // The type is checked and the item written in one transaction that keeps
  // AuctionTypes from being written meanwhile (SQLite's write lock; a SHARE
  // lock on PostgreSQL, which a DELETE waits for before it takes its
  // snapshot). A conditional delete of an unused type then either comes
  // first, and the item is refused, or comes after and sees the item; with no
  // foreign key nothing else would stop it orphaning the item.
  const std::u16string type_query =
      AuctionTypesQuery(u"CatID=" + data::PlainDecimal(CatID), u"Name");
  std::shared_ptr<data::Connection> connection = internal::AsConnection(gateway->DB());
  // DB() could not open the source, and logged why: the gateway's own read
  // raises the source's error.
  if (connection->State() != data::adStateOpen) gateway->Execute(type_query, false);
  data::Transaction transaction(*connection);
  if (OnPostgreSQL(*connection))
    connection->Execute(u"LOCK TABLE AuctionTypes IN SHARE MODE", nullptr,
                        data::adOptionUnspecified);
  {
    std::shared_ptr<data::Recordset> type =
        connection->Execute(type_query, nullptr, data::adOptionUnspecified);
    if (type->Bof() && type->Eof())
      throw automation::Error(internal::kInvalidAuctionType,
                              u"The AuctionType that was specified is inValid.",
                              u"Vendaro.Catalog");
    type->Close();
  }

  // Bids are compared with these and increments added to them: an amount
  // that cannot take its increment would leave an item nobody can bid on.
  for (auto [what, amount] : {std::pair{u"Price", Price}, {u"ReservePrice", ReservePrice}}) {
    if (!internal::SumMoney(amount, GetIncrement(amount)))
      throw automation::Error(internal::kInvalidAmount,
                              u"The " + std::u16string(what) +
                                  u" that was specified is inValid: it must be a finite amount "
                                  u"below 922,337,203,685,377.",
                              u"Vendaro.Catalog");
  }

  std::shared_ptr<data::Recordset> rs =
      internal::InsertRecordset(automation::Variant(automation::ObjectRef(connection)), u"Items");
  auto assign = [&](std::u16string_view column, automation::Variant value) {
    rs->Fields()->Item(automation::Variant(std::u16string(column)))->SetValue(value);
  };
  assign(u"Name", std::move(Name));
  assign(u"ContactID", ContactID);
  assign(u"Description", std::move(Description));
  assign(u"CatID", CatID);
  assign(u"Price", Price);
  assign(u"Increment", GetIncrement(Price));
  assign(u"Reserve", ReservePrice);
  assign(u"Days", DaysToRun);
  assign(u"Quantity", Quantity);
  // One reading of the clock for both, so that Closes is exactly DaysToRun
  // days after Listed even when the clock ticks between the two assignments.
  const automation::Date listed = automation::Now();
  assign(u"Listed", listed);
  assign(u"Closes", AddDays(listed, DaysToRun));
  // The database numbers the row; the data layer reads the number back.
  rs->Update();
  transaction.Commit();
  const int32_t item = automation::ToLong(internal::FieldValue(*rs, u"ItemID"));
  contact->Close();
  return item;
}

automation::ObjectRef Catalog::QueryAuctionTypes(std::u16string_view Where,
                                                 std::u16string_view OrderBy, bool UseCursors) {
  return internal::Configured(gateway_, u"Catalog")
      ->Execute(AuctionTypesQuery(Where, OrderBy), UseCursors);
}

automation::ObjectRef Catalog::QueryAuctionItems(std::u16string_view Where,
                                                 std::u16string_view OrderBy, bool UseCursors) {
  return internal::Configured(gateway_, u"Catalog")
      ->Execute(internal::SelectStatement(internal::kItemsQuery, Where, OrderBy), UseCursors);
}

void Catalog::AppendSubAuctionTypes(std::vector<int32_t>& Types, int32_t CatID) {
  // Depth first, each child followed by its own subtree, siblings in name
  // order: one query per type. The walk keeps its own stack of open child
  // lists instead of recursing, so a deep tree cannot exhaust the stack, and
  // a type met twice means the CatIDP links loop.
  std::unordered_set<int32_t> seen{CatID};
  std::vector<std::shared_ptr<data::Recordset>> open;
  open.push_back(internal::AsRecordset(GetSubAuctionTypes(CatID)));
  while (!open.empty()) {
    data::Recordset& children = *open.back();
    if (children.Eof()) {
      children.Close();
      open.pop_back();
      continue;
    }
    const int32_t child = automation::ToLong(internal::FieldValue(children, u"CatID"));
    children.MoveNext();
    if (!seen.insert(child).second) internal::RaiseAuctionTypeCycle(child, u"Catalog");
    Types.push_back(child);
    open.push_back(internal::AsRecordset(GetSubAuctionTypes(child)));
  }
}

}  // namespace vendaro
