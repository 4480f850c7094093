#include "Auction/Auction.h"

#include "Auction/Bidding.h"
#include "Auction/Catalog.h"
#include "Auction/Contacts.h"
#include "Auction/Globals.h"
#include "automation/Dispatch.h"

namespace vendaro {

using automation::In;
using automation::Method;
using automation::Obj;
using automation::PropertyGet;
using automation::VarType;

namespace {

const automation::InterfaceInfo kAuctionInterface{
    u"_Auction",
    "{0acd6561-0ae9-403b-9326-fcbb83b2e3db}",
    {1, 0},
    {Method(u"Configure", &AuctionInterface::Configure, VarType::Boolean,
            {In(u"DSN", VarType::String)}),
     PropertyGet(u"Catalog", &AuctionInterface::Catalog, Obj(u"Catalog")),
     PropertyGet(u"Contacts", &AuctionInterface::Contacts, Obj(u"Contacts")),
     Method(u"TimeToClose", &AuctionInterface::TimeToClose, VarType::String,
            {In(u"Closes", VarType::Date)}),
     PropertyGet(u"Bidding", &AuctionInterface::Bidding, Obj(u"Bidding")),
     PropertyGet(u"Version", &AuctionInterface::Version, VarType::String)}};

const automation::ClassInfo kAuctionClass{
    u"Auction",
    "{f07b4046-9c5d-4fb5-9ac9-e8d3a57116bf}",
    u"Vendaro.Auction",
    {&kAuctionInterface, &kIAuctionInterface},
    [] { return automation::ObjectRef(std::make_shared<Auction>()); }};

}  // namespace

const automation::ClassInfo& AuctionClass() { return kAuctionClass; }
const automation::ClassInfo& Auction::class_info() const { return kAuctionClass; }

Gateway Auction::AsGateway() {
  return std::dynamic_pointer_cast<IAuctionInterface>(shared_from_this());
}

bool Auction::Configure(std::u16string DSN) {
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
  return std::u16string(text.begin(), text.end());
}

automation::ObjectRef Auction::DB() { return nullptr; }

automation::ObjectRef Auction::Execute(std::u16string, bool) { return nullptr; }

std::u16string Auction::SafeSQL(std::u16string SQL) {
  std::u16string safe;
  safe.reserve(SQL.size());
  for (char16_t c : SQL) {
    safe += c;
    if (c == u'\'') safe += c;
  }
  return safe;
}

automation::ObjectRef Auction::CreateInsertRecordset(std::u16string) { return nullptr; }

void Auction::SetAbort() {}
void Auction::SetCommit() {}

}  // namespace vendaro
