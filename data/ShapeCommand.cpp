/*
 * Reads a SHAPE command and builds the hierarchical recordset it asks for. The parser walks the
 * text once from left to right and checks both selects only after the whole grammar has matched.
 * OpenShape then runs the two selects once each, groups the child rows by a text key made from the
 * relating value, and gives each parent row a recordset of its matches as one more column. The
 * order is what protects the database: a parse error is raised before a statement is sent, while a
 * wrong RELATE name shows only once both results are there.
 */
#include "data/ShapeCommand.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "automation/conversion/Convert.h"
#include "automation/values/Unicode.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Recordset.h"
#include "data/internal/Access.h"
#include "data/internal/Provider.h"
#include "data/internal/Values.h"

namespace data {
namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsWordChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'_';
}

// A position moving over the command text. The methods that take a piece skip the spaces before it
// and leave i_ just past it, so the calls in ParseShapeCommand read like the grammar itself. It
// keeps a view, so the text must outlive the parser.
class Parser {
 public:
  explicit Parser(std::u16string_view text) : s_(text) {}

  void SkipSpaces() {
    while (i_ < s_.size() && IsSpace(s_[i_])) ++i_;
  }

  // Quotes up to 20 characters from i_, so callers leave i_ at the offending place before they
  // call it.
  [[noreturn]] void Fail(std::u16string_view expected) {
    std::u16string near = i_ < s_.size() ? QuotedForMessage(s_.substr(i_, 20)) : u"the end";
    Raise(kBadShapeCommand,
          u"SHAPE command: expected " + std::u16string(expected) + u" at " + near);
  }

  void Keyword(std::u16string_view word) {
    SkipSpaces();
    // The length is tested first so that the character after the word can be looked at. That
    // character must not continue a word: APPEND does not match the start of APPENDX.
    if (i_ + word.size() > s_.size() ||
        !automation::EqualsIgnoreCaseAscii(s_.substr(i_, word.size()), word) ||
        (i_ + word.size() < s_.size() && IsWordChar(s_[i_ + word.size()]))) {
      Fail(word);
    }
    i_ += word.size();
  }

  void Char(char16_t c) {
    SkipSpaces();
    if (i_ >= s_.size() || s_[i_] != c) Fail(std::u16string(u"'") + c + u"'");
    ++i_;
  }

  // The text between braces; quoted literals may hold braces.
  std::u16string Braced() {
    Char(u'{');
    size_t start = i_;
    // Holds the quote character that opened the literal, or 0 outside one. A doubled quote needs
    // no case of its own: in 'it''s' the second quote closes the literal and the third opens it
    // again before a brace can be seen.
    char16_t quote = 0;
    for (; i_ < s_.size(); ++i_) {
      char16_t c = s_[i_];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == u'\'' || c == u'"') {
        quote = c;
      } else if (c == u'{') {
        Fail(u"'}' before a nested '{'");
      } else if (c == u'}') {
        std::u16string inner(s_.substr(start, i_ - start));
        ++i_;
        size_t a = 0, b = inner.size();
        while (a < b && IsSpace(inner[a])) ++a;
        while (b > a && IsSpace(inner[b - 1])) --b;
        if (a == b) Raise(kBadShapeCommand, u"SHAPE command: an empty select between braces");
        return inner.substr(a, b - a);
      }
    }
    // Reached when the text ends first, also when an unclosed quote has swallowed the closing
    // brace.
    Fail(u"'}'");
  }

  std::u16string Name() {
    SkipSpaces();
    if (i_ < s_.size() && s_[i_] == u'[') {
      size_t end = s_.find(u']', i_);
      // The first ']' ends the name, so a bracketed name cannot hold one. What lies between is
      // kept as it is, spaces included: [Customer ID] gives Customer ID.
      if (end == std::u16string_view::npos || end == i_ + 1) Fail(u"a name in brackets");
      std::u16string name(s_.substr(i_ + 1, end - i_ - 1));
      i_ = end + 1;
      return name;
    }
    size_t start = i_;
    while (i_ < s_.size() && IsWordChar(s_[i_])) ++i_;
    if (i_ == start) Fail(u"a column name");
    return std::u16string(s_.substr(start, i_ - start));
  }

  void End() {
    SkipSpaces();
    if (i_ != s_.size()) Fail(u"the end of the command");
  }

 private:
  std::u16string_view s_;
  size_t i_ = 0;
};

// Both parts run before their rows are related, so a part that is not a
// query is refused before anything runs.
void RequireSelect(std::u16string_view sql, std::u16string_view part) {
  // Opening parentheses are passed over, so "(SELECT ..." is accepted. The first word decides
  // alone: a query that begins with WITH is refused, and mistakes after SELECT are left to the
  // engine.
  size_t i = 0;
  while (i < sql.size() && (IsSpace(sql[i]) || sql[i] == u'(')) ++i;
  size_t end = i;
  while (end < sql.size() && IsWordChar(sql[end])) ++end;
  if (!automation::EqualsIgnoreCaseAscii(sql.substr(i, end - i), u"SELECT"))
    Raise(kBadShapeCommand, u"SHAPE command: the " + std::u16string(part) +
                                u" part must be a SELECT, not " +
                                QuotedForMessage(sql.substr(0, std::min<size_t>(sql.size(), 40))));
}

}  // namespace

bool IsShapeCommand(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  // Like Parser::Keyword, it wants a whole word: "SHAPEX" is no shape command, but "SHAPE" alone
  // is one and fails later in the parser.
  return text.size() - i >= 5 && automation::EqualsIgnoreCaseAscii(text.substr(i, 5), u"SHAPE") &&
         (text.size() - i == 5 || !IsWordChar(text[i + 5]));
}

ShapeCommand ParseShapeCommand(std::u16string_view text) {
  Parser p(text);
  ShapeCommand c;
  p.Keyword(u"SHAPE");
  c.parent_sql = p.Braced();
  p.Keyword(u"APPEND");
  p.Char(u'(');
  c.child_sql = p.Braced();
  p.Keyword(u"RELATE");
  c.parent_column = p.Name();
  p.Keyword(u"TO");
  c.child_column = p.Name();
  p.Char(u')');
  p.Keyword(u"AS");
  c.name = p.Name();
  p.End();
  RequireSelect(c.parent_sql, u"parent");
  RequireSelect(c.child_sql, u"child");
  return c;
}

// Runs both parts and hangs each parent row's children on it, in a column
// of child recordsets.
void Recordset::OpenShape(internal::PhysicalConnection& physical, const std::u16string& command) {
  ShapeCommand shape = ParseShapeCommand(command);
  internal::Result parent = physical.Execute(automation::ToUtf8(shape.parent_sql));
  internal::Result child = physical.Execute(automation::ToUtf8(shape.child_sql));
  if (parent.columns.empty() || child.columns.empty())
    Raise(kBadShapeCommand, u"Both parts of a SHAPE command must return rows");
  // Returns the first column of that name, ignoring case, when a select yields several.
  auto find = [](const std::vector<internal::Column>& cols, const std::u16string& name,
                 const char16_t* part) {
    for (size_t i = 0; i < cols.size(); ++i)
      if (automation::EqualsIgnoreCaseAscii(cols[i].name, name)) return i;
    Raise(kBadShapeCommand,
          u"The RELATE column " + QuotedForMessage(name) + u" is not in the " + part + u" rows");
  };
  size_t parent_at = find(parent.columns, shape.parent_column, u"parent");
  size_t child_at = find(child.columns, shape.child_column, u"child");

  // One pass over the child rows, grouped by the relating value.
  auto key_of = [](const automation::Variant& v) -> std::optional<std::u16string> {
    // Null relates to nothing, as in an SQL join: such a child belongs to no parent, and such a
    // parent gets an empty recordset.
    if (v.IsNull() || v.IsEmpty()) return std::nullopt;
    // The prefixes keep text and numbers apart, so the string "7" (s7) does not meet the number 7
    // (n7).
    if (v.type() == automation::VarType::String) return u"s" + *v.get_if<std::u16string>();
    // Exact numbers by their digits, so that keys beyond a Double's 53 bits
    // stay apart; a whole Double shows the same digits as the integer.
    if (v.type() == automation::VarType::LongLong) {
      return u"n" + automation::FromUtf8(std::to_string(*v.get_if<int64_t>()));
    }
    if (const automation::Decimal* d = v.get_if<automation::Decimal>()) {
      // Only a whole Decimal is written by its digits; a fraction goes on to the Double text
      // below, where a Decimal 2.5 and a Double 2.5 get the same key.
      if (d->Rounded(0) == *d) return u"n" + automation::FromUtf8(d->Rounded(0).ToText());
    }
    return u"n" + automation::FromUtf8(internal::DoubleText(automation::ToDouble(v)));
  };
  // Positions in child.rows, added in ascending order, so each group keeps the order the child
  // select asked for.
  std::unordered_map<std::u16string, std::vector<size_t>> children;
  for (size_t i = 0; i < child.rows.size(); ++i)
    if (auto key = key_of(child.rows[i][child_at])) children[*key].push_back(i);

  internal::Column chapter;
  chapter.name = shape.name;
  chapter.type = adChapter;
  chapter.defined_size = internal::FixedSizeOf(adChapter);
  chapter.attributes = 0;
  std::vector<internal::Row> rows = std::move(parent.rows);
  for (internal::Row& row : rows) {
    // Child rows are copied, not moved, because several parent rows may hold the same relating
    // value.
    std::vector<internal::Row> mine;
    if (auto key = key_of(row[parent_at])) {
      if (auto it = children.find(*key); it != children.end())
        for (size_t i : it->second) mine.push_back(child.rows[i]);
    }
    // A parent without children still gets an open, empty recordset, so readers of the column find
    // an object on every row.
    auto rs = Recordset::Create();
    internal::RecordsetAccess::OpenWithRows(*rs, child.columns, std::move(mine));
    row.emplace_back(automation::ObjectRef(rs));
  }
  // The rows already end with the child recordset, so its column must go last too, and before
  // OpenWithRows pairs columns with rows.
  std::vector<internal::Column>& columns = parent.columns.Mutable();
  columns.push_back(std::move(chapter));
  OpenWithRows(parent.columns, std::move(rows));
  cursor_type_ = adOpenStatic;
}

}  // namespace data
