#include "Auction/Item.h"

#include "automation/Dispatch.h"

namespace vendaro {

using automation::In;
using automation::Method;
using automation::Obj;
using automation::Opt;
using automation::PropertyGet;
using automation::VarType;

namespace {

const automation::InterfaceInfo kItemInterface{
    u"_Item",
    "{b051fc13-81f1-49b3-8846-cc276722b5f6}",
    {1, 0},
    {Method(u"Configure", &ItemInterface::Configure, VarType::Boolean,
            {In(u"Auction", Obj(u"IAuction")), In(u"Query", Obj(u"Recordset"))}),
     PropertyGet(u"Okay", &ItemInterface::Okay, VarType::Boolean),
     PropertyGet(u"ID", &ItemInterface::ID, VarType::Long),
     PropertyGet(u"Name", &ItemInterface::Name, VarType::String),
     PropertyGet(u"AuctionTypeID", &ItemInterface::AuctionTypeID, VarType::Long),
     PropertyGet(u"AuctionTypeName", &ItemInterface::AuctionTypeName, VarType::String,
                 {Opt(u"LongName", VarType::Boolean, true)}),
     PropertyGet(u"HasBids", &ItemInterface::HasBids, VarType::Boolean),
     PropertyGet(u"NumBids", &ItemInterface::NumBids, VarType::Long),
     PropertyGet(u"HasReserve", &ItemInterface::HasReserve, VarType::Boolean),
     PropertyGet(u"Price", &ItemInterface::Price, VarType::Double),
     PropertyGet(u"Reserve", &ItemInterface::Reserve, VarType::Double),
     PropertyGet(u"StartPrice", &ItemInterface::StartPrice, VarType::Double),
     PropertyGet(u"Increment", &ItemInterface::Increment, VarType::Double),
     PropertyGet(u"Closes", &ItemInterface::Closes, VarType::Date),
     PropertyGet(u"TimeToClose", &ItemInterface::TimeToClose, VarType::String),
     PropertyGet(u"IsClosed", &ItemInterface::IsClosed, VarType::Boolean),
     PropertyGet(u"Quantity", &ItemInterface::Quantity, VarType::Integer),
     PropertyGet(u"Contact", &ItemInterface::Contact, Obj(u"Recordset")),
     PropertyGet(u"Description", &ItemInterface::Description, VarType::String),
     PropertyGet(u"NextBidAmount", &ItemInterface::NextBidAmount, VarType::Double),
     PropertyGet(u"Bids", &ItemInterface::Bids, Obj(u"Recordset")),
     Method(u"ProcessBids", &ItemInterface::ProcessBids, VarType::Long)}};

const automation::ClassInfo kItemClass{
    u"Item", "{9b365002-2d2c-40af-ae3f-ef8c03e141da}", u"Vendaro.Item", {&kItemInterface}, [] {
      return automation::ObjectRef(std::make_shared<Item>());
    }};

}  // namespace

const automation::ClassInfo& ItemClass() { return kItemClass; }
const automation::ClassInfo& Item::class_info() const { return kItemClass; }

bool Item::Configure(Gateway Auction, automation::ObjectRef) {
  gateway_ = std::move(Auction);
  return false;
}

bool Item::Okay() { return configured_; }
int32_t Item::ID() { return 0; }
std::u16string Item::Name() { return u""; }
int32_t Item::AuctionTypeID() { return 0; }
std::u16string Item::AuctionTypeName(bool) { return u""; }
bool Item::HasBids() { return false; }
int32_t Item::NumBids() { return 0; }
bool Item::HasReserve() { return false; }
double Item::Price() { return 0; }
double Item::Reserve() { return 0; }
double Item::StartPrice() { return 0; }
double Item::Increment() { return 0; }
automation::Date Item::Closes() { return {}; }
std::u16string Item::TimeToClose() { return u""; }
bool Item::IsClosed() { return true; }
int16_t Item::Quantity() { return 0; }
automation::ObjectRef Item::Contact() { return nullptr; }
std::u16string Item::Description() { return u""; }
double Item::NextBidAmount() { return 0; }
automation::ObjectRef Item::Bids() { return nullptr; }
int32_t Item::ProcessBids() { return 0; }

}  // namespace vendaro
