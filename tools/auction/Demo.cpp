// auction demo: a whole auction on a fresh database, narrated. Everything
// after laying the schema and the sample data goes through Vendaro.Auction,
// and every refusal shown is the service's own text.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "automation/conversion/Convert.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"
#include "tools/auction/Cli.h"
#include "tools/auction/Schema.h"

namespace auction_tool {
namespace {

using automation::ToBoolean;
using automation::ToDouble;
using automation::ToLong;
using automation::Variant;

// Relative, so the demo's file lands in whatever directory the tool is run from. It is used only
// when no database was named, and a file left there by an earlier run is removed first.
constexpr char kDemoFile[] = "auction-demo.db";

// Quoted for a POSIX shell when it holds anything but plain path characters.
std::string ShellQuoted(const std::string& text) {
  // The search finds nothing to object to in an empty string either, so without the first test
  // empty text would come back bare and vanish from the command line instead of becoming ''.
  if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_-./:@%+,") == std::string::npos) {
    return text;
  }
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Filled by position in FindPeople, number first and then email, so the order of the fields
// matters.
struct Person {
  int32_t id = 0;
  std::string email;
  std::string Name() const {
    return (email.empty() ? "contact" : email) + " (contact " + std::to_string(id) + ")";
  }
};

// Holds only a reference, so the session must outlive it.
class Narrator {
 public:
  explicit Narrator(Session& session) : session_(session) {}

  void Heading(const std::string& text) { Say("\n== " + text + "\n"); }
  void Say(const std::string& text) { session_.Print(text + "\n"); }

  // Places a bid and tells how it went; the new bid's number, 0 when refused.
  int32_t Bid(const LateBound& item, const Person& who, double amount, const std::string& on = "") {
    // Passed by reference as the last argument; the service's refusal text comes back in it.
    Variant problem;
    std::vector<Variant> args{item.Get(u"ID"), Variant(who.id), Variant(amount),
                              Variant::Ref(problem)};
    const int32_t bid_id =
        ToLong(session_.Bidding().Invoke(u"MakeBid", automation::MemberKind::Method, args));
    // Empty text is what counts as success here; the number MakeBid returned is not consulted for
    // that.
    const std::string text = CellText(problem);
    Say("  " + who.Name() + " bids " + Money(amount) + on + ": " +
        (text.empty() ? "placed as bid " + std::to_string(bid_id) : "refused - " + text));
    return text.empty() ? bid_id : 0;
  }

  // The bidder accepts their bid; the item's price and next bid move.
  void Accept(const LateBound& item, int32_t bid_id, const Person& who) {
    session_.Bidding().Call(u"AcceptBid", bid_id, who.id);
    // Fetched again after the acceptance, because the caller's item was read before any bid and
    // the new price and next bid are to be shown.
    const LateBound fresh = session_.Catalog().GetObject(u"GetItemData", item.Get(u"ID"));
    Say("  " + who.Name() + " accepts bid " + std::to_string(bid_id) + ": the price is now " +
        Money(ToDouble(fresh.Get(u"Price"))) + ", the next bid must reach " +
        Money(ToDouble(fresh.Get(u"NextBidAmount"))));
  }

 private:
  Session& session_;
};

// The contacts of the database, open accounts and closed ones.
void FindPeople(const LateBound& auction, std::vector<Person>& open, std::vector<Person>& closed) {
  // The order decides the roles: RunDemo takes the seller and both bidders from the first three
  // open accounts.
  const LateBound rs = auction.GetObject(u"Execute", u"select * FROM Contacts ORDER BY ContactID");
  for (; !AtEnd(rs); rs.Call(u"MoveNext")) {
    Person person{ToLong(FieldValue(rs, u"ContactID")), CellText(FieldValue(rs, u"Email"))};
    (ToBoolean(FieldValue(rs, u"Closed")) ? closed : open).push_back(person);
  }
}

// A type without children, reached from the first top-level type.
int32_t LeafType(const LateBound& catalog) {
  LateBound level = catalog.GetObject(u"GetTopLevelAuctionTypes");
  if (AtEnd(level)) throw ToolError(kExitError, "the sample data has no auction types");
  int32_t type = ToLong(FieldValue(level, u"CatID"));
  // The cap ends the walk even if the types were to form a loop; after 32 steps the type reached
  // is returned as it is.
  for (int depth = 0; depth < 32; ++depth) {
    level = catalog.GetObject(u"GetSubAuctionTypes", type);
    // No rows means the current type has no children, so it is kept as the answer.
    if (AtEnd(level)) break;
    type = ToLong(FieldValue(level, u"CatID"));
  }
  return type;
}

// An item of the sample whose auction has closed and that `bidder` did not
// list (the own-item rule would speak first), if there is one.
LateBound ClosedItem(Session& session, const Person& bidder) {
  const LateBound rs = session.Catalog().GetObject(u"GetFeaturedItems");
  for (; !AtEnd(rs); rs.Call(u"MoveNext")) {
    if (ToLong(FieldValue(rs, u"ContactID")) == bidder.id) continue;
    const LateBound item = session.Catalog().GetObject(u"GetItemData", FieldValue(rs, u"ItemID"));
    if (!item.IsNothing() && ToBoolean(item.Get(u"IsClosed"))) return item;
  }
  // An empty object stands for "none found"; the caller tests it with IsNothing.
  return LateBound();
}

void LayDatabase(Session& session, bool fresh_file, Narrator& say) {
  const data::DataSource source = Resolve(session.dsn());
  // Only the demo's own file is deleted. A database the user named is left in place, and the
  // schema script runs against it.
  if (fresh_file) RemoveSqliteFile(source.sqlite_path);
  say.Say("Laying the auction schema and the sample data in a new " + Describe(source) + " ...");
  try {
    RunScript(source, SchemaDir() / SchemaFileName(source.engine), /*create=*/true);
  } catch (const automation::Error& e) {
    // The likely cause on a named database is that the tables exist already, so the service's text
    // is wrapped with that hint. Errors from LaySampleData lie outside the try and pass through
    // unchanged.
    throw ToolError(kExitError, "cannot lay the auction schema (" +
                                    automation::ToUtf8(e.description()) +
                                    "); the demo needs a database without the auction tables");
  }
  LaySampleData(source);
}

}  // namespace

// Runs the stages in a fixed order: lay the database, choose the people, list an item, bid,
// settle, report. Each stage uses rows the earlier ones wrote. An unsold item is still a normal
// end and returns kExitOk.
int RunDemo(Session& outer, const Invocation& invocation) {
  // A copy, because the file name is filled in below while the closing hint still needs the
  // database as the user gave it.
  Invocation own = invocation;
  const bool fresh_file = invocation.db.empty();
  if (fresh_file) own.db = kDemoFile;
  Session session(own);
  (void)outer;
  Narrator say(session);
  LayDatabase(session, fresh_file, say);

  // Asked for only after LayDatabase, since the tables it reads do not exist before that.
  const LateBound auction = session.Auction();
  std::vector<Person> open, closed;
  FindPeople(auction, open, closed);
  if (open.size() < 3) throw ToolError(kExitError, "the sample data needs three open accounts");
  // These three refer into the vector, so nothing may be added to it from here on.
  const Person& seller = open[0];
  const Person& first = open[1];
  const Person& second = open[2];

  say.Heading("Listing");
  const LateBound catalog = session.Catalog();
  const int32_t type = LeafType(catalog);
  const int32_t item_id = ToLong(catalog.Call(u"RegisterItem", seller.id, type, u"Roadster, 1962",
                                              u"Two seats, soft top, restored", 4000.0, 6000.0,
                                              int16_t{3}, int16_t{1}));
  const LateBound item = catalog.GetObject(u"GetItemData", item_id);
  const std::string category = CellText(item.Get(u"AuctionTypeName", true));
  say.Say("  " + seller.Name() + " lists item " + std::to_string(item_id) +
          ", a 1962 roadster, in " + category + ": start price " +
          Money(ToDouble(item.Get(u"StartPrice"))) + ", reserve " +
          Money(ToDouble(item.Get(u"Reserve"))) + ", bids in steps of " +
          Money(ToDouble(item.Get(u"Increment"))) + ", closing in " +
          CellText(item.Get(u"TimeToClose")) + ".");
  say.Say("\nOn sale in " + category + ":\n");
  const Report on_sale =
      ItemsReport(session, catalog.GetObject(u"GetItemsInAuctionType", type, true));
  session.Print(on_sale.table.Render());

  say.Heading("Bidding");
  // The first two bids are above the start price of 4000, so the bidder, not the amount, is what
  // is being tried: first the seller on their own item, then a closed account.
  say.Bid(item, seller, 4500.0);
  if (!closed.empty()) say.Bid(item, closed[0], 4500.0);
  if (const LateBound done = ClosedItem(session, first); !done.IsNothing()) {
    // Bids exactly what the item asks for next, so the amount gives no ground for refusal and the
    // closed auction is what is tried.
    say.Bid(done, first, ToDouble(done.Get(u"NextBidAmount")),
            " on item " + CellText(done.Get(u"ID")) + " (" + CellText(done.Get(u"Name")) +
                ", closed " + CellText(done.Get(u"Closes")) + ")");
  }
  // Below the start price of 4000.
  say.Bid(item, first, 3500.0);
  // The inner call runs first, and its bid number goes straight into the acceptance.
  say.Accept(item, say.Bid(item, first, 4000.0), first);
  // Only 20 above the bid of 4000 just accepted, to try the step between bids; the result is
  // dropped, so nothing is accepted here.
  say.Bid(item, second, 4020.0);
  say.Accept(item, say.Bid(item, second, 5500.0), second);
  // The first bid above the reserve of 6000; the 5500 before it stayed below.
  say.Accept(item, say.Bid(item, first, 7000.0), first);

  say.Heading("Settling");
  // Must come before the bids are fetched, so that the Successful flags read below reflect the
  // settlement.
  session.Bidding().Call(u"ProcessBids", item_id);
  const LateBound accepted = session.Bidding().GetObject(u"GetBidsForItem", item_id, true, true);
  say.Say("Accepted bids on item " + std::to_string(item_id) + ", best first:\n");
  session.Print(BidsReport(accepted, /*winning_only=*/false).table.Render());
  // Stands unless a successful bid turns up below; the summary then holds the item number alone.
  std::string outcome = "No bid met the reserve: the roadster stays unsold.";
  Json summary = Json::Object();
  summary.Set("ItemID", item_id);
  // The report has just been built from this same recordset, so the loop rewinds it instead of
  // relying on where it was left.
  for (accepted.Call(u"MoveFirst"); !AtEnd(accepted); accepted.Call(u"MoveNext")) {
    if (!ToBoolean(FieldValue(accepted, u"Successful"))) continue;
    const int32_t winner = ToLong(FieldValue(accepted, u"ContactID"));
    const double amount = ToDouble(FieldValue(accepted, u"Amount"));
    // Kept when the winner is not among the open accounts gathered at the start.
    std::string name = "contact " + std::to_string(winner);
    for (const Person& person : open) {
      if (person.id == winner) name = person.Name();
    }
    outcome = "Sold: " + name + " wins the roadster with bid " +
              CellText(FieldValue(accepted, u"BidID")) + " at " + Money(amount) +
              ", above the reserve of " + Money(ToDouble(item.Get(u"Reserve"))) + ".";
    summary.Set("WinningBid", ToLong(FieldValue(accepted, u"BidID")))
        .Set("Winner", winner)
        .Set("Price", amount);
    break;
  }
  say.Say("\n" + outcome);
  // Paths that work from wherever the reader types them; a data source from
  // AUCTION_DB stays in the environment, off the screen.
  std::error_code error;
  // This link exists on Linux. Elsewhere the call sets the error code instead of throwing, and the
  // hint falls back to the plain command name.
  const std::filesystem::path tool = std::filesystem::read_symlink("/proc/self/exe", error);
  std::string db;
  if (fresh_file) {
    db = " --db " + ShellQuoted(std::filesystem::absolute(kDemoFile).string());
  } else if (HoldsPassword(invocation.db)) {
    // Tested before the environment case, so a source with a password shows this placeholder
    // wherever it came from.
    db = " --db TEXT";  // the password stays off the screen and out of logs
  } else if (!invocation.db_from_environment) {
    db = " --db " + ShellQuoted(invocation.db);
  }
  say.Say("\nExplore it further: " + (error ? std::string("auction") : tool.string()) + db +
          " item " + std::to_string(item_id));
  session.Print(summary);
  return kExitOk;
}

}  // namespace auction_tool
