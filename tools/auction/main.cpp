// auction: operates an auction database through Vendaro.Auction, the way a
// script would.
//
//   auction [--db TEXT] [--json] COMMAND [ARGUMENTS] [OPTIONS]
//   auction COMMAND --help
//
// Exit codes: 0 done, 1 an error was raised (its number and description are
// shown), 2 a wrong command line, 3 refused by the auction's rules, 4 no such
// item, bid or contact.
#include <cctype>
#include <cstdio>
#include <string>

#include "automation/Error.h"
#include "automation/Unicode.h"
#include "tools/auction/Cli.h"

namespace {

using auction_tool::Command;
using auction_tool::Invocation;
using auction_tool::ToolError;

const char kGlobalHelp[] =
    "Options for every command:\n"
    "  --db TEXT   the data source: an SQLite file (a name ending in .db or holding '/'),\n"
    "              a connection string (Provider=SQLite;Data Source=PATH,\n"
    "              Provider=PostgreSQL;Host=...;Database=...;User ID=...;Password=...),\n"
    "              a postgresql:// URI or a data source name. Default: auction.db here.\n"
    "  --json      print JSON for scripts instead of tables\n"
    "  --help      explain the command\n"
    "\n"
    "Exit codes: 0 done, 1 an error (its number and description are printed),\n"
    "2 a wrong command line, 3 refused by the auction's rules, 4 not found.\n";

std::string Usage(const Command& command) {
  std::string usage = "auction [--db TEXT] [--json] " + command.name;
  if (!command.arguments.empty()) usage += " " + command.arguments;
  for (const auto& option : command.options) {
    usage += " [" + option.name + (option.value.empty() ? "" : " " + option.value) + "]";
  }
  return usage;
}

void PrintOverview() {
  std::printf("usage: auction [--db TEXT] [--json] COMMAND [ARGUMENTS]\n\nCommands:\n");
  std::vector<std::pair<std::string, std::string>> lines;
  for (const Command& command : auction_tool::Commands()) {
    lines.emplace_back(
        "  " + command.name + (command.arguments.empty() ? "" : " " + command.arguments),
        command.summary);
  }
  std::fputs(auction_tool::RenderPairs(lines).c_str(), stdout);
  std::printf("\n%s\n'auction COMMAND --help' explains a command.\n", kGlobalHelp);
}

void PrintCommandHelp(const Command& command) {
  std::string summary = command.summary;
  summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
  std::printf("usage: %s\n\n%s.\n", Usage(command).c_str(), summary.c_str());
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

const Command* FindCommand(const std::string& name) {
  for (const Command& command : auction_tool::Commands()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// "-5" and "-2.5" are arguments (a negative amount), not options.
bool IsOption(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9') && arg[1] != '.';
}

int Fail(bool json, int exit_code, const std::string& message, int32_t number = 0,
         const std::string& description = "", const std::string& source = "") {
  if (json) {
    auction_tool::Json error = auction_tool::Json::Object();
    if (exit_code == auction_tool::kExitError && number != 0) {
      error.Set("number", number).Set("description", description).Set("source", source);
    } else {
      error.Set("message", message);
    }
    error.Set("exit", exit_code);
    std::fputs(auction_tool::Json::Object().Set("error", std::move(error)).Dump().c_str(), stdout);
  } else {
    std::fprintf(stderr, "auction: %s\n", message.c_str());
  }
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  Invocation invocation;
  const Command* command = nullptr;
  bool help = false;
  std::vector<std::string> words(argv + 1, argv + argc);
  try {
    for (size_t i = 0; i < words.size(); ++i) {
      const std::string& arg = words[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= words.size())
          throw ToolError(auction_tool::kExitUsage, arg + " needs a value");
        return words[++i];
      };
      if (arg == "--help" || arg == "-h") {
        help = true;
      } else if (arg == "--json") {
        invocation.json = true;
      } else if (arg == "--db") {
        invocation.db = value();
        if (invocation.db.empty()) throw ToolError(auction_tool::kExitUsage, "--db needs a value");
      } else if (arg == "--") {
        for (++i; i < words.size(); ++i) invocation.args.push_back(words[i]);
      } else if (IsOption(arg)) {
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
        invocation.options[arg] = spec->value.empty() ? "" : value();
      } else if (!command && arg == "help") {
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
    if (help || !command) {
      if (command) {
        PrintCommandHelp(*command);
      } else {
        PrintOverview();
      }
      return help ? auction_tool::kExitOk : auction_tool::kExitUsage;
    }
    if (invocation.args.size() < command->min_args || invocation.args.size() > command->max_args) {
      throw ToolError(auction_tool::kExitUsage, "usage: " + Usage(*command));
    }
    auction_tool::Session session(invocation);
    return command->run(session, invocation);
  } catch (const ToolError& e) {
    return Fail(invocation.json, e.exit_code(), e.what());
  } catch (const automation::Error& e) {
    const std::string description = automation::ToUtf8(e.description());
    const std::string source = automation::ToUtf8(e.source());
    return Fail(invocation.json, auction_tool::kExitError,
                "error " + std::to_string(e.number()) +
                    (source.empty() ? "" : " (" + source + ")") + ": " + description,
                e.number(), description, source);
  }
}
