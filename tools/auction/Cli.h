// The auction tool's commands and what they share: the parsed command line,
// the session (data source, output mode, the root Vendaro.Auction object) and
// the exit codes a shell script tests.
//
// Single-threaded: the whole tool runs on its main thread, where every
// component object it creates lives.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "automation/values/Error.h"
#include "tools/auction/Output.h"
#include "tools/auction/Recordsets.h"

namespace auction_tool {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;     // an automation error was raised
inline constexpr int kExitUsage = 2;     // the command line is wrong
inline constexpr int kExitRefused = 3;   // the auction's rules refused (a bid, an acceptance)
inline constexpr int kExitNotFound = 4;  // no such item, bid or contact

// A failure with its exit code: the tool's own (usage, nothing found, a
// refusal; number 0, source "auction") or a service error given another exit
// code than 1 (an unknown contact: 4). Other automation errors travel as
// automation::Error and exit with 1.
class ToolError : public std::runtime_error {
 public:
  ToolError(int exit_code, const std::string& message)
      : std::runtime_error(message), exit_code_(exit_code) {}
  ToolError(int exit_code, const automation::Error& error);
  int exit_code() const { return exit_code_; }
  int32_t number() const { return number_; }
  const std::string& source() const { return source_; }
  const std::string& description() const { return description_; }

 private:
  int exit_code_;
  int32_t number_ = 0;
  std::string source_ = "auction";
  std::string description_ = what();
};

struct Invocation {
  std::string db;  // --db, else $AUCTION_DB, else "" for auction.db here
  bool db_from_environment = false;
  bool json = false;
  std::vector<std::string> args;               // positional arguments of the command
  std::map<std::string, std::string> options;  // "--type" → "3"; flags → ""
  bool Has(const std::string& option) const { return options.count(option) != 0; }
};

class Session {
 public:
  explicit Session(const Invocation& invocation);
  // Releases the objects and closes the pooled connections, so that an
  // SQLite file is checkpointed and whole once the command is done.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::u16string& dsn() const { return dsn_; }
  bool json() const { return json_; }
  // The configured root object, created on first use. For an SQLite file
  // that does not exist yet, raises a ToolError that says to run init.
  const LateBound& Auction();
  LateBound Catalog() { return Auction().GetObject(u"Catalog"); }
  LateBound Contacts() { return Auction().GetObject(u"Contacts"); }
  LateBound Bidding() { return Auction().GetObject(u"Bidding"); }

  // Writes to standard output: text in table mode, JSON in --json mode.
  void Print(const std::string& text) const;
  void Print(const Json& json) const;

 private:
  std::u16string dsn_;
  bool json_;
  LateBound auction_;
};

struct OptionSpec {
  std::string name;   // "--type"
  std::string value;  // "N", or "" for a flag
  std::string help;
};

// One command, written with designated initializers; every argument is
// required and the command takes no others.
struct Command {
  std::string name = {};
  std::vector<std::string> arguments = {};  // {"ITEM", "CONTACT", "AMOUNT"}
  std::string summary = {};
  std::string details = {};
  std::vector<OptionSpec> options = {};
  int (*run)(Session& session, const Invocation& invocation) = nullptr;
  std::string ArgumentText() const;  // "ITEM CONTACT AMOUNT"
};

// Reports shared by the commands and the demo: a table for people and the
// same rows as JSON.
struct Report {
  Table table;
  Json json;
};
// The items of a recordset of item rows: price, next bid, bids, time left.
Report ItemsReport(Session& session, const LateBound& items);
// The bids of a recordset of bid rows; only the winning ones when asked.
Report BidsReport(const LateBound& bids, bool winning_only);

// Every command, in the order --help lists them.
const std::vector<Command>& Commands();

// `auction demo`: a whole auction narrated on a fresh database.
int RunDemo(Session& session, const Invocation& invocation);

// "1 accepted bid", "2 accepted bids".
std::string Counted(int64_t count, const std::string& noun);

// True when a data source text holds a password (which a command line
// shows to every local user).
bool HoldsPassword(const std::string& text);

// Argument readers; raise ToolError(kExitUsage) naming the argument.
int32_t ParseId(const std::string& text, const std::string& what);
double ParseAmount(const std::string& text, const std::string& what);

}  // namespace auction_tool
