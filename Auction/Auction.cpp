/*
 * Hands out the sibling objects and the data access they share. Each sibling is created on request
 * and given this object as its gateway, through which it later asks for connections and
 * recordsets. The text stored by Configure is read anew on each such request, so it must be set
 * first, and a change affects only later requests. DB logs a failed open and returns a closed
 * connection, while Execute lets its errors reach the caller.
 */
#include "Auction/Auction.h"

#include "Auction/Bidding.h"
#include "Auction/Catalog.h"
#include "Auction/Contacts.h"
#include "Auction/Globals.h"
#include "Auction/internal/Queries.h"
#include "automation/hosting/MemberTable.h"
#include "automation/platform/Platform.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/Recordset.h"
#include "data/SqlText.h"

namespace vendaro {

using automation::In;
using automation::Method;
using automation::Obj;
using automation::PropertyGet;
using automation::Variant;

const automation::ClassInfo& Auction::Class() {
  // The members follow the slot order of AuctionInterface. kClass below keeps a pointer to this
  // table, so both are static and built once, on the first call.
  static const automation::InterfaceInfo kInterface{
      u"_Auction",
      "{0acd6561-0ae9-403b-9326-fcbb83b2e3db}",
      {1, 0},
      {Method(u"Configure", &AuctionInterface::Configure, {In(u"DSN")}),
       PropertyGet(u"Catalog", &AuctionInterface::Catalog, Obj(u"Catalog")),
       PropertyGet(u"Contacts", &AuctionInterface::Contacts, Obj(u"Contacts")),
       Method(u"TimeToClose", &AuctionInterface::TimeToClose, {In(u"Closes")}),
       PropertyGet(u"Bidding", &AuctionInterface::Bidding, Obj(u"Bidding")),
       PropertyGet(u"Version", &AuctionInterface::Version)}};

  static const automation::ClassInfo kClass{
      u"Auction",
      "{f07b4046-9c5d-4fb5-9ac9-e8d3a57116bf}",
      u"Vendaro.Auction",
      {&kInterface, &IAuction::Interface()},
      [] { return automation::ObjectRef(std::make_shared<Auction>()); }};
  return kClass;
}

Gateway Auction::AsGateway() {
  // The object must already be owned by a shared_ptr, as the factory in Class() makes it. The
  // result shares that ownership, so a sibling keeps the root alive.
  return std::dynamic_pointer_cast<IAuctionInterface>(shared_from_this());
}

bool Auction::Configure(std::u16string DSN) {
  // Stored unchecked: even an empty text gives true, and a bad one shows only when DB or Execute
  // uses it.
  dsn_ = std::move(DSN);
  return true;
}

std::shared_ptr<vendaro::Catalog> Auction::Catalog() {
  auto catalog = std::make_shared<vendaro::Catalog>();
  catalog->Configure(AsGateway());
  return catalog;
}

std::shared_ptr<vendaro::Contacts> Auction::Contacts() {
  auto contacts = std::make_shared<vendaro::Contacts>();
  contacts->Configure(AsGateway());
  return contacts;
}

std::shared_ptr<vendaro::Bidding> Auction::Bidding() {
  auto bidding = std::make_shared<vendaro::Bidding>();
  bidding->Configure(AsGateway());
  return bidding;
}

std::u16string Auction::TimeToClose(automation::Date Closes) { return FormatTimeToClose(Closes); }

std::u16string Auction::Version() {
  // Major, minor and revision; the build field is not part of it.
  const automation::VersionRecord& v = VendaroLibrary().version_record;
  std::string text =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.revision);
  // Widening char by char is enough because digits and dots are ASCII.
  return std::u16string(text.begin(), text.end());
}

automation::ObjectRef Auction::DB() {
  // Declared outside the try so that a failed Open still returns the created object, closed.
  std::shared_ptr<data::Connection> connection;
  try {
    connection = data::Connection::Create();
    connection->Open(dsn_, u"", u"", -1);
  } catch (const automation::Error& e) {
    // Unattended: the failure goes to the event log, and the caller's first
    // use of the unopened connection raises the data layer's own error. The
    // data layer's descriptions never carry a password.
    automation::LogEvent(automation::EventType::Error, u"Vendaro",
                         data::PlainDecimal(e.number()) + u" - " + e.description());
  }
  return connection;
}

automation::ObjectRef Auction::Execute(std::u16string SQL, bool UseCursors) {
  auto rs = data::Recordset::Create();
  rs->SetActiveConnection(Variant(dsn_));
  // Rows held on the client are what let the result outlive its connection, so this is set before
  // Open.
  rs->SetCursorLocation(data::adUseClient);
  rs->SetCursorType(data::adOpenKeyset);
  rs->SetLockType(UseCursors ? data::adLockOptimistic : data::adLockReadOnly);
  rs->Open(Variant(std::move(SQL)), Variant::Missing(), -1, -1, -1);
  // Every row is on the client now; the connection goes back at once.
  rs->SetActiveConnection(Variant(automation::ObjectRef()));
  return rs;
}

std::u16string Auction::SafeSQL(std::u16string SQL) { return data::DoubleApostrophes(SQL); }

automation::ObjectRef Auction::CreateInsertRecordset(std::u16string table) {
  // The recordset stays on the connection DB opens for it. If that open failed, the event is
  // logged first and the closed connection then raises here.
  return internal::InsertRecordset(Variant(DB()), std::move(table));
}

void Auction::SetAbort() {}
void Auction::SetCommit() {}

}  // namespace vendaro
