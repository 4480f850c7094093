// IAuction is Vendaro's gateway interface: the only way the sibling classes
// (Catalog, Contacts, Item, Bidding) reach the database and each other. The
// root object Auction implements it; the creatable class IAuction carries it
// with inert members (no object, empty text, nothing done) and is used by
// nobody inside the library.
//
// Objects live on their creating thread and keep no state of their own.
#pragma once

#include <memory>
#include <string>

#include "automation/hosting/Object.h"

namespace automation {
struct InterfaceInfo;  // automation/hosting/MemberTable.h
}

namespace vendaro {

class Bidding;
class Catalog;
class Contacts;

// _IAuction, in slot order.
class IAuctionInterface {
 public:
  virtual ~IAuctionInterface() = default;
  virtual automation::ObjectRef DB() = 0;                                          // a Connection
  virtual automation::ObjectRef Execute(std::u16string SQL, bool UseCursors) = 0;  // a Recordset
  virtual std::u16string SafeSQL(std::u16string SQL) = 0;
  virtual std::shared_ptr<vendaro::Contacts> Contacts() = 0;
  virtual std::shared_ptr<vendaro::Catalog> Catalog() = 0;
  virtual std::shared_ptr<vendaro::Bidding> Bidding() = 0;
  virtual automation::ObjectRef CreateInsertRecordset(std::u16string table) = 0;  // a Recordset
  virtual void SetAbort() = 0;
  virtual void SetCommit() = 0;
};

// The gateway as every sibling holds it: one counted reference to the root.
using Gateway = std::shared_ptr<IAuctionInterface>;

class IAuction : public automation::Object, public IAuctionInterface {
 public:
  // The class's identity and member tables.
  static const automation::ClassInfo& Class();
  // _IAuction's table, shared with Auction.
  static const automation::InterfaceInfo& Interface();
  const automation::ClassInfo& class_info() const override { return Class(); }

  automation::ObjectRef DB() override;
  automation::ObjectRef Execute(std::u16string SQL, bool UseCursors) override;
  std::u16string SafeSQL(std::u16string SQL) override;
  std::shared_ptr<vendaro::Contacts> Contacts() override;
  std::shared_ptr<vendaro::Catalog> Catalog() override;
  std::shared_ptr<vendaro::Bidding> Bidding() override;
  automation::ObjectRef CreateInsertRecordset(std::u16string table) override;
  void SetAbort() override;
  void SetCommit() override;
};

}  // namespace vendaro
