#include "Auction/Item.h"

#include "Auction/internal/Errors.h"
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

bool Item::Configure(Gateway, automation::ObjectRef) {
  internal::RaiseNotImplemented(u"Item", u"Configure");
}

bool Item::Okay() { return configured_; }
int32_t Item::ID() { internal::RaiseNotImplemented(u"Item", u"ID"); }
std::u16string Item::Name() { internal::RaiseNotImplemented(u"Item", u"Name"); }
int32_t Item::AuctionTypeID() { internal::RaiseNotImplemented(u"Item", u"AuctionTypeID"); }
std::u16string Item::AuctionTypeName(bool) {
  internal::RaiseNotImplemented(u"Item", u"AuctionTypeName");
}
bool Item::HasBids() { internal::RaiseNotImplemented(u"Item", u"HasBids"); }
int32_t Item::NumBids() { internal::RaiseNotImplemented(u"Item", u"NumBids"); }
bool Item::HasReserve() { internal::RaiseNotImplemented(u"Item", u"HasReserve"); }
double Item::Price() { internal::RaiseNotImplemented(u"Item", u"Price"); }
double Item::Reserve() { internal::RaiseNotImplemented(u"Item", u"Reserve"); }
double Item::StartPrice() { internal::RaiseNotImplemented(u"Item", u"StartPrice"); }
double Item::Increment() { internal::RaiseNotImplemented(u"Item", u"Increment"); }
automation::Date Item::Closes() { internal::RaiseNotImplemented(u"Item", u"Closes"); }
std::u16string Item::TimeToClose() { internal::RaiseNotImplemented(u"Item", u"TimeToClose"); }
bool Item::IsClosed() { internal::RaiseNotImplemented(u"Item", u"IsClosed"); }
int16_t Item::Quantity() { internal::RaiseNotImplemented(u"Item", u"Quantity"); }
automation::ObjectRef Item::Contact() { internal::RaiseNotImplemented(u"Item", u"Contact"); }
std::u16string Item::Description() { internal::RaiseNotImplemented(u"Item", u"Description"); }
double Item::NextBidAmount() { internal::RaiseNotImplemented(u"Item", u"NextBidAmount"); }
automation::ObjectRef Item::Bids() { internal::RaiseNotImplemented(u"Item", u"Bids"); }
int32_t Item::ProcessBids() { internal::RaiseNotImplemented(u"Item", u"ProcessBids"); }

}  // namespace vendaro
