/*
 * Describes the gateway's members to automation callers and supplies a creatable class whose own
 * versions of them do nothing. Interface() holds the member table and Class() refers to it, so the
 * class and its description stay in step.
 */
#include "Auction/IAuction.h"

#include "Auction/Bidding.h"
#include "Auction/Catalog.h"
#include "Auction/Contacts.h"
#include "automation/hosting/MemberTable.h"

namespace vendaro {

using automation::In;
using automation::Method;
using automation::Obj;
using automation::Opt;
using automation::PropertyGet;
using automation::Sub;

const automation::InterfaceInfo& IAuction::Interface() {
  // Built on the first call and kept at one address, which lets classes share it and lets the
  // identity test count it once. A caller may leave out UseCursors, which then arrives as False.
  static const automation::InterfaceInfo kInterface{
      u"_IAuction",
      "{001688df-d386-4183-9aee-0232a9588c91}",
      {1, 0},
      {PropertyGet(u"DB", &IAuctionInterface::DB, Obj(u"Connection")),
       Method(u"Execute", &IAuctionInterface::Execute, Obj(u"Recordset"),
              {In(u"SQL"), Opt(u"UseCursors", false)}),
       Method(u"SafeSQL", &IAuctionInterface::SafeSQL, {In(u"SQL")}),
       PropertyGet(u"Contacts", &IAuctionInterface::Contacts, Obj(u"Contacts")),
       PropertyGet(u"Catalog", &IAuctionInterface::Catalog, Obj(u"Catalog")),
       PropertyGet(u"Bidding", &IAuctionInterface::Bidding, Obj(u"Bidding")),
       Method(u"CreateInsertRecordset", &IAuctionInterface::CreateInsertRecordset,
              Obj(u"Recordset"), {In(u"table")}),
       Sub(u"SetAbort", &IAuctionInterface::SetAbort),
       Sub(u"SetCommit", &IAuctionInterface::SetCommit)}};
  return kInterface;
}

const automation::ClassInfo& IAuction::Class() {
  static const automation::ClassInfo kClass{
      u"IAuction",
      "{674caadb-5540-4fc8-8aff-e00aa354aea2}",
      u"Vendaro.IAuction",
      {&Interface()},
      [] { return automation::ObjectRef(std::make_shared<IAuction>()); }};
  return kClass;
}

// The class's own members are inert.
automation::ObjectRef IAuction::DB() { return nullptr; }
// With this object as its gateway, a contact look-up returns null, not an empty recordset.
automation::ObjectRef IAuction::Execute(std::u16string, bool) { return nullptr; }
// The input is dropped, not escaped, so an e-mail look-up through this object would build Email=''
// for any address.
std::u16string IAuction::SafeSQL(std::u16string) { return u""; }
std::shared_ptr<vendaro::Contacts> IAuction::Contacts() { return nullptr; }
std::shared_ptr<vendaro::Catalog> IAuction::Catalog() { return nullptr; }
std::shared_ptr<vendaro::Bidding> IAuction::Bidding() { return nullptr; }
automation::ObjectRef IAuction::CreateInsertRecordset(std::u16string) { return nullptr; }
void IAuction::SetAbort() {}
void IAuction::SetCommit() {}

}  // namespace vendaro
