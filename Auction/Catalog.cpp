#include "Auction/Catalog.h"

#include "Auction/Item.h"
#include "automation/Dispatch.h"

namespace vendaro {

using automation::In;
using automation::Method;
using automation::Obj;
using automation::Opt;
using automation::VarType;

namespace {

const automation::InterfaceInfo kCatalogInterface{
    u"_Catalog",
    "{8d23b04f-778b-4c8b-915c-25cc62884ea3}",
    {1, 0},
    {Method(u"Configure", &CatalogInterface::Configure, VarType::Boolean,
            {In(u"Auction", Obj(u"IAuction"))}),
     Method(u"GetTopLevelAuctionTypes", &CatalogInterface::GetTopLevelAuctionTypes,
            Obj(u"Recordset")),
     Method(u"GetSubAuctionTypes", &CatalogInterface::GetSubAuctionTypes, Obj(u"Recordset"),
            {In(u"CatID", VarType::Long)}),
     Method(u"GetAuctionType", &CatalogInterface::GetAuctionType, Obj(u"Recordset"),
            {In(u"CatID", VarType::Long)}),
     Method(u"GetItem", &CatalogInterface::GetItem, Obj(u"Recordset"),
            {In(u"ItemID", VarType::Long)}),
     Method(u"GetFeaturedItems", &CatalogInterface::GetFeaturedItems, Obj(u"Recordset")),
     Method(u"GetItemsInAuctionType", &CatalogInterface::GetItemsInAuctionType, Obj(u"Recordset"),
            {In(u"CatID", VarType::Long), Opt(u"IncludeAllDescendants", VarType::Boolean, true)}),
     Method(u"GetItemData", &CatalogInterface::GetItemData, Obj(u"Item"),
            {In(u"ItemID", VarType::Long)}),
     Method(u"GetIncrement", &CatalogInterface::GetIncrement, VarType::Double,
            {In(u"Price", VarType::Double)}),
     Method(u"RegisterItem", &CatalogInterface::RegisterItem, VarType::Long,
            {In(u"ContactID", VarType::Long), In(u"CatID", VarType::Long),
             In(u"Name", VarType::String), In(u"Description", VarType::String),
             In(u"Price", VarType::Double), In(u"ReservePrice", VarType::Double),
             In(u"DaysToRun", VarType::Integer), In(u"Quantity", VarType::Integer)})}};

const automation::ClassInfo kCatalogClass{
    u"Catalog",
    "{79ca2e3a-e267-4694-8c6f-5eab0e5a09dc}",
    u"Vendaro.Catalog",
    {&kCatalogInterface},
    [] { return automation::ObjectRef(std::make_shared<Catalog>()); }};

}  // namespace

const automation::ClassInfo& CatalogClass() { return kCatalogClass; }
const automation::ClassInfo& Catalog::class_info() const { return kCatalogClass; }

bool Catalog::Configure(Gateway Auction) {
  gateway_ = std::move(Auction);
  return false;
}

automation::ObjectRef Catalog::GetTopLevelAuctionTypes() { return nullptr; }
automation::ObjectRef Catalog::GetSubAuctionTypes(int32_t) { return nullptr; }
automation::ObjectRef Catalog::GetAuctionType(int32_t) { return nullptr; }
automation::ObjectRef Catalog::GetItem(int32_t) { return nullptr; }
automation::ObjectRef Catalog::GetFeaturedItems() { return nullptr; }
automation::ObjectRef Catalog::GetItemsInAuctionType(int32_t, bool) { return nullptr; }
std::shared_ptr<Item> Catalog::GetItemData(int32_t) { return nullptr; }

double Catalog::GetIncrement(double Price) {
  // A price that compares with nothing (not a number) falls in the first band.
  if (!(Price >= 50)) return 1;
  if (Price < 250) return 5;
  if (Price < 1000) return 10;
  if (Price < 5000) return 50;
  return 100;
}

int32_t Catalog::RegisterItem(int32_t, int32_t, std::u16string, std::u16string, double, double,
                              int16_t, int16_t) {
  return 0;
}

}  // namespace vendaro
