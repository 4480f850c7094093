#include "Auction/Bidding.h"

#include "Auction/internal/Errors.h"
#include "automation/Dispatch.h"

namespace vendaro {

using automation::In;
using automation::Method;
using automation::Obj;
using automation::Opt;
using automation::Ref;
using automation::Sub;
using automation::VarType;

namespace {

const automation::InterfaceInfo kBiddingInterface{
    u"_Bidding",
    "{09540309-6c7b-48d3-a64e-f547744079b7}",
    {1, 0},
    {Method(u"Configure", &BiddingInterface::Configure, VarType::Boolean,
            {In(u"Auction", Obj(u"IAuction"))}),
     Method(u"MakeBid", &BiddingInterface::MakeBid, VarType::Long,
            {In(u"ItemID", VarType::Long), In(u"ContactID", VarType::Long),
             In(u"Amount", VarType::Double), Ref(u"Problem", VarType::Variant)}),
     Method(u"GetBid", &BiddingInterface::GetBid, Obj(u"Recordset"),
            {In(u"BidID", VarType::Long), Opt(u"UseCursors", VarType::Boolean, false)}),
     Sub(u"CancelBid", &BiddingInterface::CancelBid,
         {In(u"BidID", VarType::Long), In(u"ContactID", VarType::Long)}),
     Sub(u"AcceptBid", &BiddingInterface::AcceptBid,
         {In(u"BidID", VarType::Long), In(u"ContactID", VarType::Long)}),
     Method(u"GetBidsForItem", &BiddingInterface::GetBidsForItem, Obj(u"Recordset"),
            {In(u"ItemID", VarType::Long), Opt(u"UseCursors", VarType::Boolean, false),
             Opt(u"UseView", VarType::Boolean, true)}),
     Method(u"ProcessBids", &BiddingInterface::ProcessBids, VarType::Long,
            {In(u"ItemID", VarType::Long)})}};

const automation::ClassInfo kBiddingClass{
    u"Bidding",
    "{23464043-5cd6-4b46-95ef-90ba2281da78}",
    u"Vendaro.Bidding",
    {&kBiddingInterface},
    [] { return automation::ObjectRef(std::make_shared<Bidding>()); }};

}  // namespace

const automation::ClassInfo& BiddingClass() { return kBiddingClass; }
const automation::ClassInfo& Bidding::class_info() const { return kBiddingClass; }

bool Bidding::Configure(Gateway Auction) {
  gateway_ = std::move(Auction);
  return false;
}

int32_t Bidding::MakeBid(int32_t, int32_t, double, automation::Variant&) {
  internal::RaiseNotImplemented(u"Bidding", u"MakeBid");
}
automation::ObjectRef Bidding::GetBid(int32_t, bool) {
  internal::RaiseNotImplemented(u"Bidding", u"GetBid");
}
void Bidding::CancelBid(int32_t, int32_t) {
  internal::RaiseNotImplemented(u"Bidding", u"CancelBid");
}
void Bidding::AcceptBid(int32_t, int32_t) {
  internal::RaiseNotImplemented(u"Bidding", u"AcceptBid");
}
automation::ObjectRef Bidding::GetBidsForItem(int32_t, bool, bool) {
  internal::RaiseNotImplemented(u"Bidding", u"GetBidsForItem");
}
int32_t Bidding::ProcessBids(int32_t) { internal::RaiseNotImplemented(u"Bidding", u"ProcessBids"); }

}  // namespace vendaro
