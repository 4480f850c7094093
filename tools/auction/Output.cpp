/*
 * Turns values into the text the tool prints. Table and RenderPairs escape cells with Shown first
 * and measure them in terminal columns afterwards, so the padding fits what is really displayed.
 * Json is a tree built with Append and Set and written by the recursive Dump. Variants enter
 * through JsonOf for JSON or CellText for plain text, and JsonOf falls back on CellText for types
 * without a JSON form of their own.
 */
#include "tools/auction/Output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "automation/conversion/Convert.h"
#include "automation/platform/Locale.h"
#include "automation/values/Date.h"
#include "automation/values/Unicode.h"
#include "unicode/uchar.h"
#include "unicode/utf8.h"

namespace auction_tool {
namespace {

// Terminal columns: East Asian wide and full-width characters take two,
// combining marks and format characters none.
size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT yields a negative value for invalid UTF-8 but has already moved i on, so the loop
    // still ends; the bad sequence counts as one column.
    if (c < 0) {
      ++width;
      continue;
    }
    const int8_t category = u_charType(c);
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK ||
        category == U_FORMAT_CHAR) {
      continue;
    }
    const int east_asian = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    width += east_asian == U_EA_WIDE || east_asian == U_EA_FULLWIDTH ? 2 : 1;
  }
  return width;
}

void Pad(std::string& out, const std::string& cell, size_t width, Align align, bool last) {
  // The width must be at least the cell's own, or the unsigned subtraction wraps; Render
  // guarantees this by taking the maximum over titles and rows.
  const std::string padding(width - DisplayWidth(cell), ' ');
  if (align == Align::Right) {
    out += padding + cell;
  } else {
    out += cell;
    // A left-aligned last column gets no padding, which keeps trailing spaces off the line.
    if (!last) out += padding;
  }
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  // Read as unsigned, the bytes of multi-byte UTF-8 characters stay above 0x20 and pass through
  // unchanged; as negative chars they would be taken for control characters.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

void Table::AddRow(std::vector<std::string> cells) {
  // Each row is forced to the number of columns, since Render indexes widths and cells together:
  // with three columns, two cells gain an empty third and a fourth cell is dropped.
  cells.resize(columns_.size());
  for (std::string& cell : cells) cell = Shown(cell);
  rows_.push_back(std::move(cells));
}

std::string Table::Render() const {
  std::vector<size_t> widths;
  // Starting from the titles keeps each column at least as wide as its heading, even with no rows.
  for (const Column& column : columns_) widths.push_back(DisplayWidth(column.title));
  for (const auto& row : rows_) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(row[i]));
  }
  std::string out;
  auto line = [&](const std::vector<std::string>& cells) {
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) out += "  ";
      Pad(out, cells[i], widths[i], columns_[i].align, i + 1 == columns_.size());
    }
    out += "\n";
  };
  std::vector<std::string> titles, rules;
  for (size_t i = 0; i < columns_.size(); ++i) {
    titles.push_back(columns_[i].title);
    rules.push_back(std::string(widths[i], '-'));
  }
  line(titles);
  line(rules);
  for (const auto& row : rows_) line(row);
  return out;
}

std::string RenderPairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  size_t width = 0;
  for (const auto& [label, value] : pairs) width = std::max(width, DisplayWidth(label));
  std::string out;
  for (const auto& [label, value] : pairs) {
    // With a longest label of 5 columns, a label of 3 is followed by 5 - 3 + 2 = 4 spaces, so
    // values start in column 8.
    out += label + std::string(width - DisplayWidth(label) + 2, ' ') + Shown(value) + "\n";
  }
  return out;
}

Json Json::Array() {
  Json json;
  json.value_ = ArrayTag{};
  return json;
}

Json Json::Object() {
  Json json;
  json.value_ = ObjectTag{};
  return json;
}

Json& Json::Append(Json value) {
  // std::get throws std::bad_variant_access unless this value came from Array(); Set has the same
  // rule for Object(). Both return *this so calls can be chained.
  std::get<ArrayTag>(value_).items.push_back(std::move(value));
  return *this;
}

Json& Json::Set(std::string key, Json value) {
  // Members are appended without a search for the key, so a key set twice is written twice.
  std::get<ObjectTag>(value_).members.emplace_back(std::move(key), std::move(value));
  return *this;
}

std::string Json::Dump(int indent) const {
  // Contents sit one level deeper than the closing bracket: at indent 1, members get 4 spaces and
  // the bracket 2.
  const std::string inner(2 * (indent + 1), ' ');
  const std::string outer(2 * indent, ' ');
  std::string out;
  if (std::holds_alternative<std::monostate>(value_)) {
    out = "null";
  } else if (const bool* b = std::get_if<bool>(&value_)) {
    out = *b ? "true" : "false";
  } else if (const int64_t* i = std::get_if<int64_t>(&value_)) {
    out = std::to_string(*i);
  } else if (const double* d = std::get_if<double>(&value_)) {
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *d);
    // JSON has no notation for NaN or infinity, and to_chars would write them as words, so they
    // become null.
    out = error == std::errc() && std::isfinite(*d) ? std::string(buffer, end) : "null";
  } else if (const std::string* s = std::get_if<std::string>(&value_)) {
    out = Quoted(*s);
  } else if (const ArrayTag* a = std::get_if<ArrayTag>(&value_)) {
    if (a->items.empty()) {
      out = "[]";
    } else {
      out = "[\n";
      for (size_t k = 0; k < a->items.size(); ++k) {
        out += inner + a->items[k].Dump(indent + 1) + (k + 1 < a->items.size() ? ",\n" : "\n");
      }
      out += outer + "]";
    }
  } else {
    const Members& members = std::get<ObjectTag>(value_).members;
    if (members.empty()) {
      out = "{}";
    } else {
      out = "{\n";
      for (size_t k = 0; k < members.size(); ++k) {
        out += inner + Quoted(members[k].first) + ": " + members[k].second.Dump(indent + 1) +
               (k + 1 < members.size() ? ",\n" : "\n");
      }
      out += outer + "}";
    }
  }
  // Nested calls pass indent + 1, so only the outermost one adds the final line break.
  return indent == 0 ? out + "\n" : out;
}

Json JsonOf(const automation::Variant& value) {
  using automation::VarType;
  switch (value.type()) {
    case VarType::Empty:
    case VarType::Null:
      return Json();
    case VarType::Boolean:
      return Json(automation::ToBoolean(value));
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte:
      return Json(automation::ToLong(value));
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
      return Json(automation::ToDouble(value));
    case VarType::Date: {
      const auto parts = automation::SplitDate(automation::ToDate(value));
      // A date that cannot be split into parts becomes null.
      if (!parts) return Json();
      // Dates are local time; the offset in force then makes them absolute.
      const long offset = automation::LocalUtcOffset(*parts).value_or(0) / 60;
      char text[40];
      // The sign is printed separately and the rest taken from the absolute value, so it appears
      // once: an offset of -210 minutes gives "-03:30".
      std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", parts->year,
                    parts->month, parts->day, parts->hour, parts->minute, parts->second,
                    offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
      return Json(std::string(text));
    }
    default:
      return Json(CellText(value));
  }
}

std::string Shown(const std::string& text) {
  std::string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    // The start is kept because U8_NEXT moves i past the whole character; the bytes from start to
    // i are then escaped or copied.
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    char escaped[16];
    if (c < 0) {
      // An invalid sequence may span several bytes, and each is shown by its own value, such as
      // "\xff".
      for (int32_t k = start; k < i; ++k) {
        std::snprintf(escaped, sizeof escaped, "\\x%02x", bytes[k]);
        out += escaped;
      }
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      // The escape character 0x1b, for example, comes out as the four visible characters "\x1b".
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(c));
      out += escaped;
    } else if ((c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out.append(text, static_cast<size_t>(start), static_cast<size_t>(i - start));
    }
  }
  return out;
}

std::string CellText(const automation::Variant& value) {
  if (value.IsNull()) return "";
  return automation::ToUtf8(automation::ToString(value));
}

// As a Double: a row may hold an amount beyond Currency, and one such row
// must not stop a whole listing.
std::string Money(double amount) {
  return automation::ToUtf8(automation::Locale::Current()->FormatCurrency(amount));
}

}  // namespace auction_tool
