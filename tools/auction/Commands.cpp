// The commands of the auction tool, each through Vendaro.Auction and its
// siblings by member name, except init and seed, which lay SQL scripts.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "automation/conversion/Convert.h"
#include "automation/values/Unicode.h"
#include "data/ConnectionPool.h"
#include "tools/auction/Cli.h"
#include "tools/auction/Schema.h"

namespace auction_tool {

using automation::ToBoolean;
using automation::ToDouble;
using automation::ToLong;
using automation::ToUtf8;
using automation::Variant;

// ---- shared pieces ----

ToolError::ToolError(int exit_code, const automation::Error& error)
    : std::runtime_error(ToUtf8(error.description())),
      exit_code_(exit_code),
      number_(error.number()),
      source_(ToUtf8(error.source())) {}

// Picks the separator by whether any text has been gathered yet, so no blank leads or trails; a
// command without arguments gives an empty string.
std::string Command::ArgumentText() const {
  std::string text;
  for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
  return text;
}

// Adds "s" for every count but 1, so 0 reads "0 accepted bids". The noun must be one whose plural
// is formed by a plain "s".
std::string Counted(int64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// A password in a data source text: a Password=/Pwd= key (libpq's password=
// too) or the user:password@ of a URI.
bool HoldsPassword(const std::string& text) {
  // Works on a lower-case copy so that PWD= and Password= match the same keys. The cast to
  // unsigned char is needed because std::tolower has no defined result for a negative char.
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* key : {"password", "pwd"}) {
    // Looks at every occurrence and not just the first, because an early hit may be part of
    // another word while a real key follows later.
    for (size_t at = lower.find(key); at != std::string::npos; at = lower.find(key, at + 1)) {
      // A key counts only at the start of the text or after a separator, so the folder in
      // "data/password/auction.db" is not taken for one.
      const bool starts = at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ' ||
                          lower[at - 1] == '\t' || lower[at - 1] == '?' || lower[at - 1] == '&';
      // Blanks may stand between the key and its equals sign: "Pwd = x" is a hit, while "pwd" with
      // nothing after it is not.
      const size_t after = lower.find_first_not_of(" \t", at + std::strlen(key));
      if (starts && after != std::string::npos && lower[after] == '=') return true;
    }
  }
  const size_t scheme = lower.find("://");
  if (scheme == std::string::npos) return false;
  const size_t authority = scheme + 3;
  // Searches backwards from the first character that ends the authority, so an @ in the path or
  // query is ignored. When nothing ends it, find_first_of gives npos and rfind starts from the end
  // of the text.
  const size_t at = lower.rfind('@', lower.find_first_of("/?#", authority));
  // The backward search can run past the authority into the text before it; an @ found there says
  // nothing about a user.
  if (at == std::string::npos || at < authority) return false;
  // Without any colon, find gives npos, which is larger than every position, and the comparison is
  // false.
  return lower.find(':', authority) < at;
}

// ---- the session ----

Session::Session(const Invocation& invocation)
    : dsn_(DataSourceText(invocation.db)), json_(invocation.json) {}

// The root object is let go by hand first. The member itself would be destroyed only after this
// body, and a connection it still used by then would not be idle when the pool is emptied.
Session::~Session() {
  auction_ = LateBound();
  data::CloseIdleConnections();
}

// Creation waits for the first call, so a command that works on the data source directly, as init
// does, never needs a root object. The reference returned points into the session and must not
// outlive it.
const LateBound& Session::Auction() {
  if (auction_.IsNothing()) {
    // The file test comes before the object is created and configured, so a mistyped path ends in
    // advice to run init and not in an error from the engine.
    if (SqliteFileMissing(Resolve(dsn_))) {
      throw ToolError(kExitError, "no auction database " + Resolve(dsn_).sqlite_path +
                                      ": run 'auction init' (and 'auction seed' for the sample "
                                      "data) first, or name one with --db");
    }
    auction_ = LateBound::Create(u"Vendaro.Auction");
    auction_.Call(u"Configure", dsn_);
  }
  return auction_;
}

// The two Print overloads are complements: a command calls both, and the output mode decides which
// one writes. That is why the commands need no test of the mode around their normal output.
void Session::Print(const std::string& text) const {
  if (!json_) std::fputs(text.c_str(), stdout);
}

void Session::Print(const Json& json) const {
  if (json_) std::fputs(json.Dump().c_str(), stdout);
}

// ---- arguments ----

int32_t ParseId(const std::string& text, const std::string& what) {
  // std::from_chars accepts a leading minus but no plus sign and no leading blanks, and it ignores
  // the locale, so an id reads the same everywhere.
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value);
  // Out of range is reported only when the digits run to the end of the text. "99999999999" gets
  // this message, while "99999999999x" falls through to the next test and is called not a whole
  // number.
  if (error == std::errc::result_out_of_range && ptr == end) {
    throw ToolError(kExitUsage, what + " " + text + " is out of range (numbers run from " +
                                    std::to_string(INT32_MIN) + " to " + std::to_string(INT32_MAX) +
                                    ")");
  }
  // An empty text fails with an error code; "12x" parses as 12 but stops short of the end. Both
  // tests are needed to refuse both.
  if (error != std::errc() || ptr != end) {
    throw ToolError(kExitUsage, what + " must be a whole number, not '" + text + "'");
  }
  return value;
}

double ParseAmount(const std::string& text, const std::string& what) {
  // The locale's reading of numbers, as the service reads texts.
  std::optional<double> value;
  // The value stays empty when the parser throws, so a text that overflows and one that is no
  // number at all meet in the single check below.
  try {
    value = automation::ParseNumber(automation::FromUtf8(text));
  } catch (const automation::Error&) {
    // An overflow (1e400) is as wrong here as any other non-amount.
  }
  // The finite test refuses infinities and NaN, which would otherwise travel on as prices. There
  // is no test of the sign here: a negative number that parses is passed on to the service.
  if (!value || !std::isfinite(*value)) {
    throw ToolError(kExitUsage, what + " must be an amount, not '" + text + "'");
  }
  return *value;
}

namespace {

std::string Number(int64_t value) { return std::to_string(value); }

// The fallback applies only when the option is absent. An option given with an empty value returns
// that empty text, which the number parsers then refuse.
std::string Option(const Invocation& invocation, const std::string& name,
                   const std::string& fallback) {
  auto found = invocation.options.find(name);
  return found == invocation.options.end() ? fallback : found->second;
}

// For service arguments that are 16 bits wide. Without the range test 40000 would pass ParseId and
// wrap to -25536 in the cast.
int16_t ParseSmall(const std::string& text, const std::string& what) {
  const int32_t value = ParseId(text, what);
  if (value < -32768 || value > 32767) {
    throw ToolError(kExitUsage, what + " must lie between -32768 and 32767");
  }
  return static_cast<int16_t>(value);
}

// Shared by the item view and the item list, so that both show the word "closed" in place of a
// remaining time once the item says it is closed.
std::string ClosesText(const LateBound& item) {
  return ToBoolean(item.Get(u"IsClosed")) ? "closed" : CellText(item.Get(u"TimeToClose"));
}

std::string ItemSummary(const LateBound& item) {
  return "item " + CellText(item.Get(u"ID")) + " (" + Shown(CellText(item.Get(u"Name"))) + ")";
}

// The item as Catalog.GetItemData gives it; ToolError when there is none.
LateBound LoadItem(Session& session, int32_t item_id) {
  // A missing item shows as an empty object, whereas a missing bid or contact shows as a recordset
  // that is already at its end; hence the different tests in the helpers that follow.
  LateBound item = session.Catalog().GetObject(u"GetItemData", item_id);
  if (item.IsNothing()) throw ToolError(kExitNotFound, "no item " + Number(item_id));
  return item;
}

// The bid's row; ToolError when there is none.
LateBound LoadBid(Session& session, int32_t bid_id) {
  // The recordset returned stands on the bid's row, so callers read its fields at once without
  // moving it.
  LateBound bid = session.Bidding().GetObject(u"GetBid", bid_id, false);
  if (AtEnd(bid)) throw ToolError(kExitNotFound, "no bid " + Number(bid_id));
  return bid;
}

// Used to explain a refusal after the fact: the commands ask it only once the service has turned
// something down.
bool ContactExists(Session& session, int32_t contact) {
  return !AtEnd(session.Contacts().GetObject(u"GetContact", contact));
}

// A refusal of a bid's acceptance or withdrawal: by someone else, or by a
// contact that does not exist.
ToolError NotTheirBid(Session& session, int32_t bid_id, int32_t contact, const std::string& what) {
  // Builds the error and leaves the throw to the caller. It assumes the bid itself is known to
  // exist, so only two causes are told apart: an unknown contact gives exit code 4, a known one
  // that does not hold the bid gives 3.
  if (!ContactExists(session, contact))
    return ToolError(kExitNotFound, "no contact " + Number(contact));
  return ToolError(kExitRefused, "bid " + Number(bid_id) + " was not " + what +
                                     ": it is not contact " + Number(contact) + "'s bid");
}

// The same lookup as LoadBid but without the throw, for Cancel, where the absence of the bid is
// the success.
bool BidExists(Session& session, int32_t bid_id) {
  return !AtEnd(session.Bidding().GetObject(u"GetBid", bid_id, false));
}

// Reads the row the recordset stands on and does not move it, so it can be called inside a loop
// over many bids as well as on a single one. The keys come from this list and keep its spelling
// whatever case the engine reports.
Json BidJson(const LateBound& bids) {
  Json bid = Json::Object();
  for (const char16_t* name :
       {u"BidID", u"ItemID", u"ContactID", u"TimeStamp", u"Amount", u"Confirmed", u"Successful"}) {
    bid.Set(ToUtf8(name), JsonOf(FieldValue(bids, name)));
  }
  return bid;
}

// ---- commands ----

// The engines' words for a table or type that is already there, and for a
// row whose key is taken.
bool SaysAlreadyExists(const automation::Error& e) {
  // Recognised by the message text, so an error worded otherwise is not translated and reaches the
  // caller unchanged.
  return ToUtf8(e.description()).find("already exists") != std::string::npos;
}
bool SaysDuplicateKey(const automation::Error& e) {
  // The first wording is SQLite's, the second PostgreSQL's; both must stay for seed to recognise a
  // second run on either engine.
  const std::string text = ToUtf8(e.description());
  return text.find("UNIQUE constraint failed") != std::string::npos ||
         text.find("duplicate key value") != std::string::npos;
}

// Works from the resolved data source and never calls Session::Auction(), which would refuse the
// missing SQLite file that this command is there to create.
int Init(Session& session, const Invocation&) {
  const data::DataSource source = Resolve(session.dsn());
  const std::filesystem::path script = SchemaDir() / SchemaFileName(source.engine);
  try {
    RunScript(source, script, /*create=*/true);
  } catch (const automation::Error& e) {
    // Only the clash with existing tables is reworded; every other error goes on as it was raised.
    // The promise that nothing was changed rests on the script running in one transaction, so it
    // must stay in one.
    if (!SaysAlreadyExists(e)) throw;
    throw ToolError(kExitError, "the " + Describe(source) +
                                    " is already initialised: it has the auction tables "
                                    "(nothing was changed)");
  }
  session.Print("Laid the auction schema in the " + Describe(source) + "\n");
  session.Print(Json::Object().Set("schema", script.string()));
  return kExitOk;
}

int Seed(Session& session, const Invocation&) {
  const data::DataSource source = Resolve(session.dsn());
  // Called for its exception alone: on a session that has no root object yet, Auction() repeats
  // the same file test and throws, so control does not go on to the script.
  if (SqliteFileMissing(source)) session.Auction();  // says to run init
  // This path is only reported in the JSON output; LaySampleData is given the data source and
  // nothing else.
  const std::filesystem::path script = SchemaDir() / "sample.sql";
  try {
    LaySampleData(source);
  } catch (const automation::Error& e) {
    // A taken key is read as a sign that the sample rows are there already, which a second run of
    // seed produces. Other errors pass through untouched.
    if (!SaysDuplicateKey(e)) throw;
    throw ToolError(kExitError, "the " + Describe(source) +
                                    " is already seeded: it holds the sample data "
                                    "(nothing was changed)");
  }
  session.Print("Added the sample data to the " + Describe(source) + "\n");
  session.Print(Json::Object().Set("sample", script.string()));
  return kExitOk;
}

// One walk builds both outputs: the table collects flat, indented rows as a side effect, while the
// return values nest into the JSON tree.
int Types(Session& session, const Invocation&) {
  const LateBound catalog = session.Catalog();
  Table table({{"Type", Align::Right}, {"Name"}});
  // Each type has one parent, so walking down from the top level visits each
  // type once whatever the stored links are.
  std::function<Json(const LateBound&, int)> walk = [&](const LateBound& rs, int depth) {
    // Uses up the recordset it is given: each level is read once from its current row to its end.
    // A type without subtypes gets an empty recordset and so an empty Children array, which ends
    // the recursion.
    Json level = Json::Array();
    for (; !AtEnd(rs); rs.Call(u"MoveNext")) {
      const int32_t id = ToLong(FieldValue(rs, u"CatID"));
      const std::string name = CellText(FieldValue(rs, u"Name"));
      // The row is added before the walk goes down, which puts a parent above its children. The
      // indent is two blanks a level, so a type at depth 2 starts after four.
      table.AddRow({Number(id), std::string(2 * depth, ' ') + name});
      Json type = Json::Object();
      type.Set("CatID", id).Set("Name", name);
      type.Set("Children", walk(catalog.GetObject(u"GetSubAuctionTypes", id), depth + 1));
      level.Append(std::move(type));
    }
    return level;
  };
  // Must run before the table is rendered, since the walk is what fills it.
  const Json tree = walk(catalog.GetObject(u"GetTopLevelAuctionTypes"), 0);
  session.Print(table.empty() ? std::string("No auction types.\n") : table.Render());
  session.Print(tree);
  return kExitOk;
}

int Items(Session& session, const Invocation& invocation) {
  // The flag has no meaning without a type to start from, so it is refused as a usage error
  // instead of being silently ignored.
  if (invocation.Has("--all-descendants") && !invocation.Has("--type")) {
    throw ToolError(kExitUsage, "--all-descendants needs --type");
  }
  const LateBound catalog = session.Catalog();
  // The call to at() cannot throw here because the condition has just established that --type is
  // present.
  const LateBound rs =
      invocation.Has("--type")
          ? catalog.GetObject(u"GetItemsInAuctionType",
                              ParseId(invocation.options.at("--type"), "the auction type"),
                              invocation.Has("--all-descendants"))
          : catalog.GetObject(u"GetFeaturedItems");
  const Report report = ItemsReport(session, rs);
  session.Print(report.table.empty() ? std::string("No items.\n") : report.table.Render());
  session.Print(report.json);
  return kExitOk;
}

int ShowItem(Session& session, const Invocation& invocation) {
  const LateBound item = LoadItem(session, ParseId(invocation.args[0], "ITEM"));
  // Read once and used twice: the text shows "none" when there is no reserve, while the JSON keeps
  // the numeric Reserve and adds HasReserve, so a script can tell the cases apart.
  const bool reserve = ToBoolean(item.Get(u"HasReserve"));
  // Not const, because its JSON half is moved into the result at the end; the table half is
  // rendered before that.
  Report bids = BidsReport(item.GetObject(u"Bids"), /*winning_only=*/false);
  std::string text =
      "Item " + CellText(item.Get(u"ID")) + ": " + Shown(CellText(item.Get(u"Name"))) + "\n\n";
  text += RenderPairs({
      {"Category", CellText(item.Get(u"AuctionTypeName", true))},
      {"Description", CellText(item.Get(u"Description"))},
      {"Price", Money(ToDouble(item.Get(u"Price")))},
      {"Next bid", Money(ToDouble(item.Get(u"NextBidAmount")))},
      {"Start price", Money(ToDouble(item.Get(u"StartPrice")))},
      {"Increment", Money(ToDouble(item.Get(u"Increment")))},
      {"Reserve", reserve ? Money(ToDouble(item.Get(u"Reserve"))) : "none"},
      {"Quantity", CellText(item.Get(u"Quantity"))},
      {"Closes", CellText(item.Get(u"Closes"))},
      {"Time left", ClosesText(item)},
      {"Accepted bids", CellText(item.Get(u"NumBids"))},
  });
  text += bids.table.empty() ? std::string("\nNo accepted bids.\n") : "\n" + bids.table.Render();
  session.Print(text);

  // Amounts go into the JSON as plain numbers and not through Money, so that a script need not
  // parse formatted text.
  Json json = Json::Object();
  json.Set("ItemID", ToLong(item.Get(u"ID")))
      .Set("Name", CellText(item.Get(u"Name")))
      .Set("Description", CellText(item.Get(u"Description")))
      .Set("CatID", ToLong(item.Get(u"AuctionTypeID")))
      .Set("AuctionTypeName", CellText(item.Get(u"AuctionTypeName", true)))
      .Set("Price", ToDouble(item.Get(u"Price")))
      .Set("NextBidAmount", ToDouble(item.Get(u"NextBidAmount")))
      .Set("StartPrice", ToDouble(item.Get(u"StartPrice")))
      .Set("Increment", ToDouble(item.Get(u"Increment")))
      .Set("HasReserve", reserve)
      .Set("Reserve", ToDouble(item.Get(u"Reserve")))
      .Set("Quantity", ToLong(item.Get(u"Quantity")))
      .Set("Closes", JsonOf(item.Get(u"Closes")))
      .Set("TimeToClose", CellText(item.Get(u"TimeToClose")))
      .Set("IsClosed", ToBoolean(item.Get(u"IsClosed")))
      .Set("NumBids", ToLong(item.Get(u"NumBids")))
      .Set("Bids", std::move(bids.json));
  session.Print(json);
  return kExitOk;
}

// ---- proxy bidding, soft close, Buy It Now ----

LateBound ProxyBidding(Session& session) {
  // Makes a new object on each call and hands it the session's root object itself, not the data
  // source text, so it works through the configuration the session already holds.
  LateBound proxy = LateBound::Create(u"Vendaro.ProxyBidding");
  proxy.Call(u"Configure", session.Auction().ref());
  return proxy;
}

// A refusal leaves the item registered, without the rules.
void SetListingRules(Session& session, int32_t item_id, int32_t seller, int32_t soft_close,
                     double buy_now) {
  // The service answers with a text: an empty one means the rules were taken, any other is the
  // reason for the refusal and becomes exit code 3.
  const std::string refusal = CellText(
      ProxyBidding(session).Call(u"SetListingRules", item_id, seller, soft_close, buy_now));
  if (!refusal.empty()) throw ToolError(kExitRefused, "item " + Number(item_id) + ": " + refusal);
}

int Proxy(Session& session, const Invocation& invocation) {
  const int32_t item_id = ParseId(invocation.args[0], "ITEM");
  const int32_t contact = ParseId(invocation.args[1], "CONTACT");
  const double maximum = ParseAmount(invocation.args[2], "MAXIMUM");
  const LateBound proxy = ProxyBidding(session);
  // Filled in by the service through the reference in the argument list, so it must outlive the
  // call. A business refusal arrives here as text and not as an exception.
  Variant problem;
  std::vector<Variant> args{Variant(item_id), Variant(contact), Variant(maximum),
                            Variant::Ref(problem)};
  const int32_t bid_id = ToLong(proxy.Invoke(u"SetMaximum", automation::MemberKind::Method, args));
  // The text has to be tested before the returned number is used: only an empty one means that the
  // maximum was accepted.
  const std::string problem_text = CellText(problem);
  if (!problem_text.empty()) throw ToolError(kExitRefused, "maximum refused: " + problem_text);
  // An accepted maximum need not lead, for another contact may hold a higher one. The question is
  // therefore put separately, and being outbid still exits with 0.
  const bool leading = ToBoolean(proxy.Call(u"IsLeading", item_id, contact));
  // Loaded after the maximum is set, so that the price shown includes any bids it set off.
  const LateBound item = LoadItem(session, item_id);
  session.Print("Maximum of " + Money(maximum) + " set on " + ItemSummary(item) + "; " +
                (leading ? "you lead at " : "outbid: the price is ") +
                Money(ToDouble(item.Get(u"Price"))) + "\n");
  session.Print(Json::Object()
                    .Set("BidID", bid_id)
                    .Set("Leading", leading)
                    .Set("Price", ToDouble(item.Get(u"Price"))));
  return kExitOk;
}

int Buy(Session& session, const Invocation& invocation) {
  const int32_t item_id = ParseId(invocation.args[0], "ITEM");
  const int32_t contact = ParseId(invocation.args[1], "CONTACT");
  // The same convention as in Proxy: the reason comes back through this variable, and the bid
  // number counts only when it is empty.
  Variant problem;
  std::vector<Variant> args{Variant(item_id), Variant(contact), Variant::Ref(problem)};
  const int32_t bid_id =
      ToLong(ProxyBidding(session).Invoke(u"BuyNow", automation::MemberKind::Method, args));
  const std::string problem_text = CellText(problem);
  if (!problem_text.empty()) throw ToolError(kExitRefused, "not bought: " + problem_text);
  // Fetched after the purchase, so the price printed is the one the item has now.
  const LateBound item = LoadItem(session, item_id);
  session.Print("Bought " + ItemSummary(item) + " for " + Money(ToDouble(item.Get(u"Price"))) +
                " (bid " + Number(bid_id) + "); the auction has ended\n");
  session.Print(Json::Object().Set("BidID", bid_id).Set("Price", ToDouble(item.Get(u"Price"))));
  return kExitOk;
}

// Every argument and option is parsed before the service is called, so a mistake in any of them,
// even in one used only for the listing rules, ends the command with no item registered.
int Register(Session& session, const Invocation& invocation) {
  const int32_t contact = ParseId(invocation.args[0], "CONTACT");
  const int32_t type = ParseId(invocation.args[1], "TYPE");
  const std::u16string name = automation::FromUtf8(invocation.args[2]);
  const double price = ParseAmount(invocation.args[3], "PRICE");
  const std::u16string description = automation::FromUtf8(Option(invocation, "--description", ""));
  // Defaults are written as text and go through the same parser as typed values, so there is a
  // single path for both.
  const double reserve = ParseAmount(Option(invocation, "--reserve", "0"), "--reserve");
  const int16_t days = ParseSmall(Option(invocation, "--days", "7"), "--days");
  const int16_t quantity = ParseSmall(Option(invocation, "--quantity", "1"), "--quantity");
  const int32_t soft_close = ParseId(Option(invocation, "--soft-close", "0"), "--soft-close");
  const double buy_now = ParseAmount(Option(invocation, "--buy-now", "0"), "--buy-now");
  int32_t item_id = 0;
  try {
    item_id = ToLong(session.Catalog().Call(u"RegisterItem", contact, type, name, description,
                                            price, reserve, days, quantity));
  } catch (const automation::Error& e) {
    // The catalogue's numbers for a seller or type that does not exist.
    if (e.number() == 10001 || e.number() == 10002) throw ToolError(kExitNotFound, e);
    throw;
  }
  // Written before the listing rules are set, because a refusal there throws although the item
  // exists already, and the seller needs its number.
  session.Print("Registered item " + Number(item_id) + ": " + Shown(invocation.args[2]) + "\n");
  // Zero stands for "off" in both options. When neither is in use, the proxy bidding object is not
  // created at all.
  if (soft_close != 0 || buy_now != 0)
    SetListingRules(session, item_id, contact, soft_close, buy_now);
  session.Print(Json::Object().Set("ItemID", item_id));
  return kExitOk;
}

int Bid(Session& session, const Invocation& invocation) {
  const int32_t item_id = ParseId(invocation.args[0], "ITEM");
  const int32_t contact = ParseId(invocation.args[1], "CONTACT");
  const double amount = ParseAmount(invocation.args[2], "AMOUNT");
  Variant problem;
  std::vector<Variant> args{Variant(item_id), Variant(contact), Variant(amount),
                            Variant::Ref(problem)};
  const int32_t bid_id =
      ToLong(session.Bidding().Invoke(u"MakeBid", automation::MemberKind::Method, args));
  const std::string problem_text = CellText(problem);
  // Unlike Proxy and Buy, a refusal here is first sorted by cause. The reason text is not parsed;
  // the item and the contact are looked up instead, and if either is missing the exit code is 4
  // and not 3.
  if (!problem_text.empty()) {
    const bool missing = session.Catalog().GetObject(u"GetItemData", item_id).IsNothing() ||
                         !ContactExists(session, contact);
    if (missing) throw ToolError(kExitNotFound, "bid refused: " + problem_text);
    // Returns the code instead of throwing, so that a script in JSON mode can read the reason from
    // standard output, while people get it on standard error.
    if (session.json()) {
      std::fputs(Json::Object().Set("refused", problem_text).Dump().c_str(), stdout);
    } else {
      std::fprintf(stderr, "auction: bid refused: %s\n", Shown(problem_text).c_str());
    }
    return kExitRefused;
  }
  session.Print(Json::Object().Set("BidID", bid_id));
  session.Print("Placed bid " + Number(bid_id) + " of " + Money(amount) + " on item " +
                Number(item_id) + ". It counts once accepted: auction accept " + Number(bid_id) +
                " " + Number(contact) + "\n");
  return kExitOk;
}

int Accept(Session& session, const Invocation& invocation) {
  const int32_t bid_id = ParseId(invocation.args[0], "BID");
  const int32_t contact = ParseId(invocation.args[1], "CONTACT");
  // Read before the call, because afterwards a bid accepted just now and one accepted earlier look
  // the same. LoadBid also ends the command with exit code 4 when there is no such bid.
  const bool was_confirmed = ToBoolean(FieldValue(LoadBid(session, bid_id), u"Confirmed"));
  session.Bidding().Call(u"AcceptBid", bid_id, contact);
  // The result of AcceptBid is not looked at; whether it took effect is judged by reading the bid
  // again, and a bid still unconfirmed is reported as a refusal.
  const LateBound bid = LoadBid(session, bid_id);
  if (!ToBoolean(FieldValue(bid, u"Confirmed"))) {
    throw NotTheirBid(session, bid_id, contact, "accepted");
  }
  // The item is loaded last, so that its price, bid count and next bid include the acceptance.
  const LateBound item = LoadItem(session, ToLong(FieldValue(bid, u"ItemID")));
  session.Print((was_confirmed ? "Bid " + Number(bid_id) + " was already accepted; "
                               : "Accepted bid " + Number(bid_id) + "; ") +
                ItemSummary(item) + " now stands at " + Money(ToDouble(item.Get(u"Price"))) +
                " with " + Counted(ToLong(item.Get(u"NumBids")), "accepted bid") + ", next bid " +
                Money(ToDouble(item.Get(u"NextBidAmount"))) + "\n");
  Json json = BidJson(bid);
  json.Set("AlreadyAccepted", was_confirmed)
      .Set("Price", ToDouble(item.Get(u"Price")))
      .Set("NumBids", ToLong(item.Get(u"NumBids")))
      .Set("NextBidAmount", ToDouble(item.Get(u"NextBidAmount")));
  session.Print(json);
  return kExitOk;
}

int Cancel(Session& session, const Invocation& invocation) {
  const int32_t bid_id = ParseId(invocation.args[0], "BID");
  const int32_t contact = ParseId(invocation.args[1], "CONTACT");
  // Called only for its exception. Without it a number that never existed would pass the test
  // below and be reported as cancelled.
  LoadBid(session, bid_id);
  session.Bidding().Call(u"CancelBid", bid_id, contact);
  // A cancelled bid is gone from the database, so finding it still there means that the withdrawal
  // was turned down.
  if (BidExists(session, bid_id)) {
    throw NotTheirBid(session, bid_id, contact, "cancelled");
  }
  session.Print("Cancelled bid " + Number(bid_id) + "\n");
  session.Print(Json::Object().Set("BidID", bid_id).Set("Cancelled", true));
  return kExitOk;
}

int Settle(Session& session, const Invocation& invocation) {
  const int32_t item_id = ParseId(invocation.args[0], "ITEM");
  // Comes first so that an unknown item ends with exit code 4 before anything is settled.
  const LateBound item = LoadItem(session, item_id);
  const LateBound bidding = session.Bidding();
  const int32_t result = ToLong(bidding.Call(u"ProcessBids", item_id));
  // Fetched after ProcessBids, since the winners are picked out below by the mark that settling
  // leaves on the rows.
  const LateBound bids = bidding.GetObject(u"GetBidsForItem", item_id, true, true);
  // Has to be asked before BidsReport, which runs the recordset to its end; asked later, it would
  // say that there were no bids every time.
  const bool any_bid = !AtEnd(bids);
  Report winners = BidsReport(bids, /*winning_only=*/true);
  const bool closed = ToBoolean(item.Get(u"IsClosed"));
  std::string text = "Settled " + ItemSummary(item) +
                     (closed ? ", closed" : ", still open (the winner so far)") + ": ";
  // Three outcomes are told apart: winners to list, accepted bids of which none won, and no
  // accepted bids at all. The last two both leave the table empty, and any_bid separates them.
  if (!winners.table.empty()) {
    text += Counted(static_cast<int64_t>(winners.table.size()), "winning bid") + "\n\n" +
            winners.table.Render();
  } else {
    text += any_bid ? "no accepted bid meets the reserve\n" : "no accepted bids\n";
  }
  session.Print(text);
  Json json = Json::Object();
  json.Set("ItemID", item_id).Set("IsClosed", closed).Set("Result", result);
  json.Set("Winners", std::move(winners.json));
  session.Print(json);
  return kExitOk;
}

// A column of the auction schema under its documented spelling, whatever
// case the engine reports (PostgreSQL folds unquoted names to lower case).
std::string ColumnName(const std::u16string& reported) {
  // "contactid" becomes "ContactID", which keeps the JSON keys the same on both engines. A column
  // not in this list keeps the spelling the engine reported.
  for (const char16_t* known : {u"ContactID", u"Email", u"Closed"}) {
    if (automation::EqualsIgnoreCaseAscii(reported, known)) return ToUtf8(known);
  }
  return ToUtf8(reported);
}

int Contact(Session& session, const Invocation& invocation) {
  const std::string& key = invocation.args[0];
  // A key made only of digits and minus signs is taken for a number, anything else for an address.
  // "42" is looked up by number; "4-2" also goes that way and is then refused by ParseId as a
  // usage error. An empty key counts as an address.
  const bool by_number = !key.empty() && key.find_first_not_of("-0123456789") == std::string::npos;
  const LateBound contacts = session.Contacts();
  const LateBound rs = by_number
                           ? contacts.GetObject(u"GetContact", ParseId(key, "the contact number"))
                           : contacts.GetObject(u"GetContactByEmail", automation::FromUtf8(key));
  if (AtEnd(rs)) throw ToolError(kExitNotFound, "no contact " + key);
  const std::vector<std::u16string> names = FieldNames(rs);
  // A number or an address names one contact: the first row is it.
  std::vector<std::pair<std::string, std::string>> pairs;
  Json row = Json::Object();
  // The columns come from the recordset and not from a fixed list, so a column added to the
  // contact query shows up in both outputs without a change here.
  for (const std::u16string& name : names) {
    const Variant value = FieldValue(rs, name);
    pairs.emplace_back(ColumnName(name), CellText(value));
    row.Set(ColumnName(name), JsonOf(value));
  }
  session.Print(RenderPairs(pairs));
  session.Print(row);
  return kExitOk;
}

}  // namespace

Report ItemsReport(Session& session, const LateBound& items) {
  Report report{Table({{"Item", Align::Right},
                       {"Name"},
                       {"Price", Align::Right},
                       {"Next bid", Align::Right},
                       {"Bids", Align::Right},
                       {"Time left"}}),
                Json::Array()};
  // Reads forward from the current row and leaves the recordset at its end, even though the
  // parameter is const; a caller cannot list the same recordset again without moving it back.
  for (; !AtEnd(items); items.Call(u"MoveNext")) {
    // An Item copies the current row; its rules give the price and next bid.
    const LateBound item = LateBound::Create(u"Vendaro.Item");
    // Must precede every Get on the new object, and must run while the recordset still stands on
    // the row meant for it.
    item.Call(u"Configure", session.Auction().ref(), items.ref());
    report.table.AddRow({CellText(item.Get(u"ID")), CellText(item.Get(u"Name")),
                         Money(ToDouble(item.Get(u"Price"))),
                         Money(ToDouble(item.Get(u"NextBidAmount"))),
                         CellText(item.Get(u"NumBids")), ClosesText(item)});
    // Built in the same pass as the table row, so the two halves of the report hold the same items
    // in the same order.
    Json entry = Json::Object();
    entry.Set("ItemID", ToLong(item.Get(u"ID")))
        .Set("Name", CellText(item.Get(u"Name")))
        .Set("CatID", ToLong(item.Get(u"AuctionTypeID")))
        .Set("Price", ToDouble(item.Get(u"Price")))
        .Set("NextBidAmount", ToDouble(item.Get(u"NextBidAmount")))
        .Set("NumBids", ToLong(item.Get(u"NumBids")))
        .Set("Closes", JsonOf(item.Get(u"Closes")))
        .Set("TimeToClose", CellText(item.Get(u"TimeToClose")))
        .Set("IsClosed", ToBoolean(item.Get(u"IsClosed")));
    report.json.Append(std::move(entry));
  }
  return report;
}

Report BidsReport(const LateBound& bids, bool winning_only) {
  Report report{Table({{"Bid", Align::Right},
                       {"Contact", Align::Right},
                       {"Amount", Align::Right},
                       {"Placed"},
                       {"Winning"}}),
                Json::Array()};
  // Consumes the recordset as ItemsReport does. Since MoveNext stands in the loop header, the
  // continue below still advances to the next row.
  for (; !AtEnd(bids); bids.Call(u"MoveNext")) {
    const bool winning = ToBoolean(FieldValue(bids, u"Successful"));
    // Skips a row for the table and the JSON alike, so their counts agree; Settle relies on an
    // empty table to mean that there is no winner.
    if (winning_only && !winning) continue;
    report.table.AddRow({CellText(FieldValue(bids, u"BidID")),
                         CellText(FieldValue(bids, u"ContactID")),
                         Money(ToDouble(FieldValue(bids, u"Amount"))),
                         CellText(FieldValue(bids, u"TimeStamp")), winning ? "yes" : ""});
    // Takes the row the loop stands on, so it has to come before the recordset moves on.
    report.json.Append(BidJson(bids));
  }
  return report;
}

// Built once, on the first call, and kept until the program ends, so references to its entries
// stay valid. In a new entry the fields must follow the order of their declaration in Command, as
// C++ requires of designated initializers; fields left out are empty, and run must be given
// because it defaults to null.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {.name = "init",
       .summary = "lay the auction schema (tables and views) in the database",
       .details = "Runs schema/sqlite.sql or schema/postgresql.sql, whichever fits the data "
                  "source's provider, in one transaction. An SQLite file is created when it does "
                  "not exist.",
       .run = Init},
      {.name = "seed",
       .summary = "add the sample data (types, contacts, items)",
       .details = "Runs schema/sample.sql in one transaction on a database laid by init. Its "
                  "dates move to the present: the open items close within two weeks.",
       .run = Seed},
      {.name = "types", .summary = "the tree of auction types, indented", .run = Types},
      {.name = "items",
       .summary = "items with price, next bid and time left",
       .details = "Without --type: every item. With --type N: the items of type N, and with "
                  "--all-descendants those of every type below it too.",
       .options = {{"--type", "N", "only the items listed in auction type N"},
                   {"--all-descendants", "", "with --type: include the types below N"}},
       .run = Items},
      {.name = "item",
       .arguments = {"ITEM"},
       .summary = "one item: prices, reserve, time left, category, accepted bids",
       .run = ShowItem},
      {.name = "register",
       .arguments = {"CONTACT", "TYPE", "NAME", "PRICE"},
       .summary = "list a new item for sale",
       .details = "CONTACT is the seller, TYPE the auction type; the bid increment follows from "
                  "PRICE. Exits with 4 when there is no such contact or type.",
       .options = {{"--description", "TEXT", "the item's description (default empty)"},
                   {"--reserve", "AMOUNT", "reserve price (default 0: no reserve)"},
                   {"--days", "N", "days the auction runs (default 7)"},
                   {"--quantity", "N", "units offered (default 1)"},
                   {"--soft-close", "N",
                    "a bid in the last N minutes extends the auction (default 0: off)"},
                   {"--buy-now", "AMOUNT", "Buy It Now price (default 0: none)"}},
       .run = Register},
      {.name = "bid",
       .arguments = {"ITEM", "CONTACT", "AMOUNT"},
       .summary = "place a bid",
       .details = "A refused bid prints the service's reason and exits with 3 (4 when there is "
                  "no such item or contact). A placed bid counts once its bidder accepts it.",
       .run = Bid},
      {.name = "accept",
       .arguments = {"BID", "CONTACT"},
       .summary = "accept a placed bid as its bidder",
       .details = "Moves the item's price and bid count, then settles the item. Exits with 3 "
                  "when the bid is not CONTACT's.",
       .run = Accept},
      {.name = "cancel",
       .arguments = {"BID", "CONTACT"},
       .summary = "withdraw a bid as its bidder",
       .details = "Exits with 3 when the bid is not CONTACT's.",
       .run = Cancel},
      {.name = "settle",
       .arguments = {"ITEM"},
       .summary = "mark the winning bid of an item and show it",
       .details = "Settling looks at the accepted bids only: the best one that beats the reserve "
                  "wins. On an open item it marks the leader so far.",
       .run = Settle},
      {.name = "contact",
       .arguments = {"ID|EMAIL"},
       .summary = "look a contact up by number or e-mail address",
       .run = Contact},
      {.name = "demo",
       .summary = "run a whole auction on a fresh database, narrated",
       .details = "Without --db (or AUCTION_DB) the demo lays a new SQLite file auction-demo.db "
                  "in the current directory (replacing one left by an earlier demo). Otherwise "
                  "it needs a database without the auction tables, such as a new PostgreSQL "
                  "database.",
       .run = RunDemo},
      {.name = "proxy",
       .arguments = {"ITEM", "CONTACT", "MAXIMUM"},
       .summary = "bid automatically up to a maximum",
       .details = "The service bids one increment over the next-best maximum, up to MAXIMUM, and "
                  "answers every later bid at once. Exits with 3 when the maximum is refused.",
       .run = Proxy},
      {.name = "buy",
       .arguments = {"ITEM", "CONTACT"},
       .summary = "buy an item at its Buy It Now price, ending the auction",
       .details = "Exits with 3 when the item has no Buy It Now price or the auction has closed.",
       .run = Buy},
  };
  return commands;
}

}  // namespace auction_tool
