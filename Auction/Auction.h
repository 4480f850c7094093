// Auction is Vendaro's root object, the one a client creates first. It holds
// the data source text given to Configure and is the only place that creates
// connections and recordsets; it hands itself, seen through IAuction, to every
// sibling it creates (a fresh one on every read of Catalog, Contacts or
// Bidding) and keeps no reference to them.
//
// An Auction lives on its creating thread; nothing is shared between
// instances.
#pragma once

#include <memory>
#include <string>

#include "Auction/IAuction.h"
#include "automation/hosting/Object.h"
#include "automation/values/Date.h"

namespace vendaro {

// _Auction, in slot order.
class AuctionInterface {
 public:
  virtual ~AuctionInterface() = default;
  virtual bool Configure(std::u16string DSN) = 0;
  virtual std::shared_ptr<vendaro::Catalog> Catalog() = 0;
  virtual std::shared_ptr<vendaro::Contacts> Contacts() = 0;
  virtual std::u16string TimeToClose(automation::Date Closes) = 0;
  virtual std::shared_ptr<vendaro::Bidding> Bidding() = 0;
  virtual std::u16string Version() = 0;
};

class Auction : public automation::Object, public AuctionInterface, public IAuctionInterface {
 public:
  // The class's identity and member tables.
  static const automation::ClassInfo& Class();
  const automation::ClassInfo& class_info() const override { return Class(); }

  // _Auction
  bool Configure(std::u16string DSN) override;
  std::shared_ptr<vendaro::Catalog> Catalog() override;
  std::shared_ptr<vendaro::Contacts> Contacts() override;
  std::u16string TimeToClose(automation::Date Closes) override;
  std::shared_ptr<vendaro::Bidding> Bidding() override;
  std::u16string Version() override;

  // _IAuction (Catalog, Contacts and Bidding are shared with _Auction)
  automation::ObjectRef DB() override;
  automation::ObjectRef Execute(std::u16string SQL, bool UseCursors) override;
  std::u16string SafeSQL(std::u16string SQL) override;
  automation::ObjectRef CreateInsertRecordset(std::u16string table) override;
  void SetAbort() override;
  void SetCommit() override;

  const std::u16string& data_source() const { return dsn_; }

 private:
  Gateway AsGateway();
  std::u16string dsn_;
};

}  // namespace vendaro
