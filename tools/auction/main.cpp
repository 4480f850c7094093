// auction: operates an auction database through Vendaro.Auction, the way a
// script would.
//
//   auction [--db TEXT] [--json] COMMAND [ARGUMENTS] [OPTIONS]
//   auction COMMAND --help
//
// Exit codes: 0 done, 1 an error was raised (its number and description are
// shown), 2 a wrong command line, 3 refused by the auction's rules, 4 no such
// item, bid, contact or type.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "automation/values/Error.h"
#include "automation/values/Unicode.h"
#include "tools/auction/Cli.h"

#ifndef AUCTION_VERSION
#define AUCTION_VERSION "1.0.0"
#endif

namespace {

using auction_tool::Command;
using auction_tool::Invocation;
using auction_tool::ToolError;

const char kGlobalHelp[] =
    "Options for every command:\n"
    "  --db TEXT   the data source: an SQLite file (a name ending in .db or holding '/'),\n"
    "              a connection string (Provider=SQLite;Data Source=PATH,\n"
    "              Provider=PostgreSQL;Host=...;Database=...;User ID=...;Password=...),\n"
    "              libpq keywords (host=... dbname=... user=...), a postgresql:// URI\n"
    "              or a data source name. Default: $AUCTION_DB, else auction.db here.\n"
    "              A password belongs in AUCTION_DB, a data-sources file or libpq's\n"
    "              passfile: other users can read a command line.\n"
    "  --json      print JSON for scripts instead of tables (errors go to stderr\n"
    "              as {\"error\": {\"number\", \"source\", \"description\", \"exit\"}})\n"
    "  --help      explain the command\n"
    "  --version   print the tool's version\n"
    "\n"
    "Exit codes: 0 done, 1 an error (its number and description are printed),\n"
    "2 a wrong command line, 3 refused by the auction's rules, 4 no such item,\n"
    "bid, contact or type.\n";

// An option with an empty value name is a flag and appears as "[--name]"; others appear as
// "[--name VALUE]". The argument-count errors in main quote this line too.
std::string Usage(const Command& command) {
  std::string usage = "auction [--db TEXT] [--json] " + command.name;
  if (!command.arguments.empty()) usage += ' ' + command.ArgumentText();
  for (const auto& option : command.options) {
    usage += " [" + option.name + (option.value.empty() ? "" : " " + option.value) + "]";
  }
  return usage;
}

void PrintOverview() {
  std::printf("Usage: auction [--db TEXT] [--json] COMMAND [ARGUMENTS]\n\nCommands:\n");
  std::vector<std::pair<std::string, std::string>> lines;
  for (const Command& command : auction_tool::Commands()) {
    // The indent and arguments are part of the label, so RenderPairs lines up the summaries of all
    // commands.
    lines.emplace_back(
        "  " + command.name + (command.arguments.empty() ? "" : ' ' + command.ArgumentText()),
        command.summary);
  }
  std::fputs(auction_tool::RenderPairs(lines).c_str(), stdout);
  std::printf("\n%s\n'auction COMMAND --help' explains a command.\n", kGlobalHelp);
}

void PrintCommandHelp(const Command& command) {
  std::string summary = command.summary;
  // The cast matters: toupper is undefined for negative char values other than EOF.
  summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
  std::printf("Usage: %s\n\n%s.\n", Usage(command).c_str(), summary.c_str());
  if (!command.details.empty()) std::printf("%s\n", command.details.c_str());
  if (!command.options.empty()) {
    std::printf("\nOptions:\n");
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& option : command.options) {
      lines.emplace_back("  " + option.name + (option.value.empty() ? "" : " " + option.value),
                         option.help);
    }
    std::fputs(auction_tool::RenderPairs(lines).c_str(), stdout);
  }
  std::printf("\n%s", kGlobalHelp);
}

// Returns null for an unknown name. The pointer leads into the list from Commands(), and main uses
// it until the command has run, so that list must live as long.
const Command* FindCommand(const std::string& name) {
  for (const Command& command : auction_tool::Commands()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// "-5" and "-2.5" are arguments (a negative amount), not options.
bool IsOption(const std::string& arg) {
  // A lone "-" is an argument as well, and so is "-.5".
  return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9') && arg[1] != '.';
}

// Text mode: "auction: MESSAGE" on stderr. --json: a refusal is the
// command's answer, {"refused": REASON} on stdout; any other failure is
// {"error": {...}} on stderr.
int Fail(bool json, int exit_code, const std::string& text, int32_t number,
         const std::string& source, const std::string& description) {
  using auction_tool::Json;
  // Text mode prints only `text`; JSON mode ignores it and builds its answer from the other
  // parameters.
  if (!json) {
    // One line: an engine's message may run over several.
    std::string line;
    // A line break and the blanks that follow it shrink to one space, so "a\n  b" becomes "a b".
    // This has to happen before Shown, which would print the break as a visible escape.
    for (size_t k = 0; k < text.size(); ++k) {
      if (text[k] != '\n') {
        line += text[k];
        continue;
      }
      while (k + 1 < text.size() && (text[k + 1] == ' ' || text[k + 1] == '\t')) ++k;
      line += ' ';
    }
    std::fprintf(stderr, "auction: %s\n", auction_tool::Shown(line).c_str());
  } else if (exit_code == auction_tool::kExitRefused) {
    std::fputs(Json::Object().Set("refused", description).Dump().c_str(), stdout);
  } else {
    Json error = Json::Object();
    error.Set("number", number)
        .Set("source", source)
        .Set("description", description)
        .Set("exit", exit_code);
    std::fputs(Json::Object().Set("error", std::move(error)).Dump().c_str(), stderr);
  }
  return exit_code;
}

// Gives "error 424: Object required" when the source is empty, with the source in brackets after
// the number otherwise.
std::string ErrorText(int32_t number, const std::string& source, const std::string& description) {
  return "error " + std::to_string(number) + (source.empty() ? "" : " (" + source + ")") + ": " +
         description;
}

// A missing table, in either engine's words: the database was never laid.
bool SaysNoTable(const std::string& description) {
  // The second wording has the table's name in the middle, so both halves are tested; "does not
  // exist" alone would also match other missing objects.
  return description.find("no such table") != std::string::npos ||
         (description.find("relation \"") != std::string::npos &&
          description.find("does not exist") != std::string::npos);
}

}  // namespace

int main(int argc, char** argv) {
  // Declared outside the try block because the handlers at the end read invocation.json to choose
  // the form of the error.
  Invocation invocation;
  const Command* command = nullptr;
  bool help = false;
  bool db_given = false;
  std::vector<std::string> words(argv + 1, argv + argc);
  try {
    for (size_t i = 0; i < words.size(); ++i) {
      std::string arg = words[i];
      // --name=VALUE is --name VALUE.
      std::optional<std::string> inline_value;
      // Only words starting with "--" are split, and at the first '=': "--db=Data Source=x" gives
      // the value "Data Source=x". Plain arguments keep their '='.
      if (const size_t equals = arg.find('=');
          IsOption(arg) && arg.rfind("--", 0) == 0 && equals != std::string::npos) {
        inline_value = arg.substr(equals + 1);
        arg.resize(equals);
      }
      // Takes the inline value if there is one, else the next word, moving i so that the loop does
      // not read it again. That word is taken as it is, even if it starts with a dash.
      auto value = [&]() -> std::string {
        if (inline_value) return *inline_value;
        if (i + 1 >= words.size())
          throw ToolError(auction_tool::kExitUsage, arg + " needs a value");
        return words[++i];
      };
      auto no_value = [&] {
        if (inline_value) throw ToolError(auction_tool::kExitUsage, arg + " takes no value");
      };
      if (arg == "--help" || arg == "-h") {
        no_value();
        // Only noted here, so the words after it are still read and checked and "--help" may stand
        // before or after the command; "--version" by contrast returns at once.
        help = true;
      } else if (arg == "--version") {
        no_value();
        std::printf("auction %s\n", AUCTION_VERSION);
        return auction_tool::kExitOk;
      } else if (arg == "--json") {
        no_value();
        invocation.json = true;
      } else if (arg == "--db") {
        invocation.db = value();
        if (invocation.db.empty()) throw ToolError(auction_tool::kExitUsage, "--db needs a value");
        db_given = true;
      } else if (arg == "--") {
        // The rest are arguments even when they look like options. Running i to the end also
        // finishes the outer loop.
        for (++i; i < words.size(); ++i) invocation.args.push_back(words[i]);
      } else if (IsOption(arg)) {
        // Options are looked up in the command named so far, so a command's own options must come
        // after its name; before it, spec stays null and the option is refused.
        const auction_tool::OptionSpec* spec = nullptr;
        if (command) {
          for (const auto& option : command->options) {
            if (option.name == arg) spec = &option;
          }
        }
        if (!spec) {
          throw ToolError(auction_tool::kExitUsage,
                          "unknown option " + arg + (command ? " for " + command->name : ""));
        }
        if (spec->value.empty()) {
          no_value();
          // For a flag the presence of the key is the information. An option given twice keeps its
          // last value.
          invocation.options[arg] = "";
        } else {
          invocation.options[arg] = value();
        }
      } else if (!command && arg == "help") {
        // Counts as a request for help only before a command is named; later, "help" is an
        // ordinary argument.
        help = true;  // auction help [COMMAND]
      } else if (!command) {
        command = FindCommand(arg);
        if (!command) {
          throw ToolError(auction_tool::kExitUsage,
                          "unknown command " + arg + " (auction --help lists them)");
        }
      } else {
        invocation.args.push_back(arg);
      }
    }
    // Tested before the argument count, so "COMMAND --help" works without the command's arguments.
    if (help) {
      if (command) {
        PrintCommandHelp(*command);
      } else {
        PrintOverview();
      }
      return auction_tool::kExitOk;
    }
    if (!command) {
      throw ToolError(auction_tool::kExitUsage, "no command given (auction --help lists them)");
    }
    const size_t wanted = command->arguments.size();
    if (invocation.args.size() < wanted) {
      std::string missing;
      // Arguments are filled from the left, so the missing ones are the last: with three wanted
      // and one given, the names at positions 1 and 2 are listed.
      for (size_t k = invocation.args.size(); k < wanted; ++k) {
        missing += (missing.empty() ? "" : " ") + command->arguments[k];
      }
      throw ToolError(auction_tool::kExitUsage,
                      command->name + " needs " + missing + " (usage: " + Usage(*command) + ")");
    }
    if (invocation.args.size() > wanted) {
      throw ToolError(auction_tool::kExitUsage, command->name + " takes " + std::to_string(wanted) +
                                                    " argument" + (wanted == 1 ? "" : "s") +
                                                    ", not " +
                                                    std::to_string(invocation.args.size()) +
                                                    " (usage: " + Usage(*command) + ")");
    }
    // Concerns the command line only, so it runs before the environment is read. The warning goes
    // to stderr to leave JSON on stdout intact, and the command still runs.
    if (db_given && auction_tool::HoldsPassword(invocation.db)) {
      std::fputs(
          "auction: warning: the password in --db is visible to other users (ps); put the "
          "data source in AUCTION_DB, a data-sources file or libpq's passfile instead\n",
          stderr);
    }
    // --db wins over AUCTION_DB, and an empty variable counts as unset, leaving invocation.db
    // empty.
    if (!db_given) {
      const char* environment = std::getenv("AUCTION_DB");
      if (environment != nullptr && *environment != '\0') {
        invocation.db = environment;
        invocation.db_from_environment = true;
      }
    }
    // Built only once the command line has passed its checks, and inside the outer try, so an
    // error raised here is reported like one from the command.
    auction_tool::Session session(invocation);
    try {
      // The command's result becomes the exit code of the process.
      return command->run(session, invocation);
    } catch (const automation::Error& e) {
      const std::string description = automation::ToUtf8(e.description());
      // Other errors, and any from init or demo, are rethrown unchanged to the outer handler. The
      // friendlier ToolError below also leaves this inner try and is caught by the outer ToolError
      // handler.
      if (command->name == "init" || command->name == "demo" || !SaysNoTable(description)) throw;
      throw ToolError(auction_tool::kExitError,
                      "the database has no auction tables: run 'auction init' (and 'auction "
                      "seed' for the sample data) first, or name another with --db");
    }
  } catch (const ToolError& e) {
    // Number 0 marks an error with no error number to show, so what() is printed as it stands;
    // otherwise the text is built from number, source and description.
    const bool service = e.number() != 0;
    return Fail(invocation.json, e.exit_code(),
                service ? ErrorText(e.number(), e.source(), e.description()) : e.what(), e.number(),
                e.source(), e.description());
  } catch (const automation::Error& e) {
    // The strings are converted to UTF-8 because Fail prints and serialises bytes. Whatever the
    // error number, the exit code is kExitError.
    const std::string description = automation::ToUtf8(e.description());
    const std::string source = automation::ToUtf8(e.source());
    return Fail(invocation.json, auction_tool::kExitError,
                ErrorText(e.number(), source, description), e.number(), source, description);
  }
}
