#include "Auction/Globals.h"

#include "Auction/Auction.h"
#include "Auction/Bidding.h"
#include "Auction/Catalog.h"
#include "Auction/Contacts.h"
#include "Auction/IAuction.h"
#include "Auction/Item.h"

namespace vendaro {

std::u16string FormatTimeToClose(automation::Date) { return u""; }

bool IsEmptyRecordset(automation::Variant&) { return false; }

const automation::LibraryInfo& VendaroLibrary() {
  static const automation::LibraryInfo library{u"Vendaro",
                                               "{043c4d72-2bf0-4fbf-af92-e047ca8ba29a}",
                                               {4, 0},
                                               0x0409,
                                               AUTOMATION_COMPONENT_VERSION,
                                               {&AuctionClass(), &CatalogClass(), &ContactsClass(),
                                                &IAuctionClass(), &ItemClass(), &BiddingClass()}};
  return library;
}

}  // namespace vendaro

AUTOMATION_LIBRARY_EXPORTS(vendaro::VendaroLibrary)
