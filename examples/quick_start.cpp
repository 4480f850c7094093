// The C++ quick start: create the service by programmatic identifier, call
// its members by name through automation::LateBound, and catch an error with
// its number and description.
//
//   quick_start [DATA-SOURCE]   (default: auction.db here)
#include <cstdio>
#include <string>
#include <vector>

#include "automation/conversion/Convert.h"
#include "automation/hosting/LateBound.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"

using automation::LateBound;
using automation::ToUtf8;
using automation::Variant;

int main(int argc, char** argv) {
  const std::string dsn = argc > 1 ? argv[1] : "Provider=SQLite;Data Source=auction.db";
  try {
    const LateBound auction = LateBound::Create(u"Vendaro.Auction");
    auction.Call(u"Configure", automation::FromUtf8(dsn));
    const LateBound catalog = auction.GetObject(u"Catalog");
    const LateBound item = catalog.GetObject(u"GetItemData", 1);
    std::printf("%s %s %s\n", ToUtf8(automation::ToString(item.Get(u"Name"))).c_str(),
                ToUtf8(automation::ToString(item.Get(u"Price"))).c_str(),
                ToUtf8(automation::ToString(item.Get(u"TimeToClose"))).c_str());

    // A by-reference argument: the member writes into the caller's Variant.
    const LateBound bidding = auction.GetObject(u"Bidding");
    Variant problem;
    std::vector<Variant> args{Variant(1), Variant(3), Variant(50.0), Variant::Ref(problem)};
    const Variant bid = bidding.Invoke(u"MakeBid", automation::MemberKind::Method, args);
    const std::string outcome = ToUtf8(automation::ToString(problem));
    std::printf("bid %d %s\n", automation::ToLong(bid),
                outcome.empty() ? "placed" : ("refused: " + outcome).c_str());

    catalog.Call(u"RegisterItem", 99, 7, u"Lamp", u"", 10.0, 0.0, int16_t{7}, int16_t{1});
  } catch (const automation::Error& e) {
    std::printf("error %d %s\n", e.number(), ToUtf8(e.description()).c_str());
  }
  return 0;
}
