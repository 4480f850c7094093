// What the auction tool prints: aligned text tables for people, JSON for
// scripts, and the text forms of amounts and dates (the locale's currency
// format and short date, as the service's own messages write them).
//
// Plain values; no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "automation/values/Variant.h"

namespace auction_tool {

enum class Align { Left, Right };

struct Column {
  std::string title;
  Align align = Align::Left;
};

// Columns padded to their widest cell (in terminal columns, not bytes) and
// separated by two spaces; a rule under the titles.
class Table {
 public:
  explicit Table(std::vector<Column> columns) : columns_(std::move(columns)) {}
  void AddRow(std::vector<std::string> cells);
  bool empty() const { return rows_.empty(); }
  size_t size() const { return rows_.size(); }
  std::string Render() const;

 private:
  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
};

// "Label   value" lines with the labels padded to the longest.
std::string RenderPairs(const std::vector<std::pair<std::string, std::string>>& pairs);

// A JSON value; objects keep their members in insertion order.
class Json {
 public:
  Json() = default;  // null
  Json(bool value) : value_(value) {}
  Json(int32_t value) : value_(static_cast<int64_t>(value)) {}
  Json(int64_t value) : value_(value) {}
  Json(double value) : value_(value) {}
  Json(std::string value) : value_(std::move(value)) {}
  Json(const char* value) : value_(std::string(value)) {}
  static Json Array();
  static Json Object();

  Json& Append(Json value);                // to an array
  Json& Set(std::string key, Json value);  // on an object
  std::string Dump(int indent = 0) const;  // two spaces a level, a final line break at 0

 private:
  using Members = std::vector<std::pair<std::string, Json>>;
  struct ArrayTag {
    std::vector<Json> items;
  };
  struct ObjectTag {
    Members members;
  };
  std::variant<std::monostate, bool, int64_t, double, std::string, ArrayTag, ObjectTag> value_;
};

// A Variant as JSON: Empty and Null are null, numbers are numbers (Currency
// included), Booleans true/false, Dates ISO 8601 local time texts with their UTC offset, texts
// texts.
Json JsonOf(const automation::Variant& value);

// Text safe to send to a terminal: control characters (C0, DEL, C1, line and
// paragraph separators) and invalid UTF-8 written as escapes, so that a name
// cannot move the cursor or change colours. Tables and pairs apply it to
// every cell.
std::string Shown(const std::string& text);

// A Variant as a table cell: the plain text form, "" for Null.
std::string CellText(const automation::Variant& value);
// An amount in the locale's currency format ("$1,234.00").
std::string Money(double amount);

}  // namespace auction_tool
