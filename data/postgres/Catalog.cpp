// What the PostgreSQL catalog says: column types and flags (the Boolean
// domain, not-null, key) by table OID, primary keys through views, and
// whether a table exists. Look-ups are cached per connection until a
// schema change or a failure.
#include <cstring>

#include "automation/conversion/Convert.h"
#include "automation/values/Unicode.h"
#include "data/postgres/Connection.h"
#include "data/postgres/Values.h"

namespace data::internal::postgres {

using automation::Variant;

namespace {
constexpr char kBooleanDomain[] = "yesno";
// Result shapes kept per connection; past it they are described afresh.
constexpr size_t kMaxShapes = 256;

// One step of FNV-1a.
uint64_t Mix(uint64_t hash, uint64_t value) { return (hash ^ value) * 0x100000001b3; }
}  // namespace

const Columns& PostgresConnection::Describe(std::u16string_view table) {
  auto it = described_.find(table);
  if (it != described_.end()) return it->second;
  std::string sql = "SELECT * FROM " + automation::ToUtf8(table) + " LIMIT 0";
  return described_.emplace(std::u16string(table), Send(sql, {}, true).columns).first->second;
}
TableKey PostgresConnection::PrimaryKey(const Column& column) {
  // For a view, the key of the table it reads from. A view, a rule, or a
  // BEFORE row trigger (tgtype bits 1 and 2) that fires on INSERT (bit 4)
  // or UPDATE (bit 16) may store other values than those given.
  static const char kSql[] =
      "WITH target AS (SELECT COALESCE((SELECT d.refobjid FROM pg_rewrite r JOIN pg_depend d "
      "ON d.objid = r.oid AND d.classid = 'pg_rewrite'::regclass AND d.refclassid = "
      "'pg_class'::regclass WHERE r.ev_class = to_regclass($1) AND d.refobjid <> r.ev_class "
      "LIMIT 1), to_regclass($1)) AS oid) "
      "SELECT a.attname, rules OR EXISTS (SELECT 1 FROM pg_trigger WHERE tgrelid = "
      "to_regclass($1) AND NOT tgisinternal AND tgtype & 7 = 7), rules OR EXISTS (SELECT 1 FROM "
      "pg_trigger WHERE tgrelid = to_regclass($1) AND NOT tgisinternal AND tgtype & 19 = 19) "
      "FROM (SELECT EXISTS (SELECT 1 FROM pg_rewrite WHERE ev_class = to_regclass($1)) AS rules) "
      "one LEFT JOIN (target JOIN pg_index i ON i.indrelid "
      "= target.oid AND i.indisprimary JOIN pg_attribute a ON a.attrelid = target.oid AND "
      "a.attnum = ANY(i.indkey)) ON true "
      "ORDER BY array_position(i.indkey::int2[], a.attnum)";
  Variant name = automation::FromUtf8(QualifiedTableName(column));
  Result r = Send(kSql, std::span<const Variant>(&name, 1), false);
  TableKey key;
  for (const Row& row : r.rows) {
    key.rewrites_insert = automation::ToBoolean(row[1]);
    key.rewrites_update = automation::ToBoolean(row[2]);
    if (const auto* column_name = row[0].get_if<std::u16string>())
      key.columns.push_back(*column_name);
  }
  return key;
}

bool PostgresConnection::KnowsStoredValue(const Column& column) const {
  switch (column.engine_type) {
    case kBool:
    case kInt2:
    case kInt4:
    case kInt8:
    case kFloat8:
    case kText:
    case kVarchar:
      return true;
    default:
      return false;
  }
}

void PostgresConnection::ToStoredValue(const Column& column, Variant& value) const {
  const Variant& v = value.Deref();
  if (v.IsNull() || v.IsEmpty()) {
    value = automation::Null;
    return;
  }
  // A varchar(n) keeps a text of at most n UTF-16 units whole.
  const std::u16string* s = v.get_if<std::u16string>();
  if (ReadsBackUnchanged(v) && (column.engine_type != kVarchar || column.defined_size <= 0 || !s ||
                                s->size() <= static_cast<size_t>(column.defined_size)))
    return;
  std::string text = ParamText(v);
  if (column.engine_type == kVarchar && column.defined_size > 0) {
    // varchar(n) cuts a longer text when all it loses is spaces (else it
    // refuses the text, and nothing is read back).
    size_t at = 0;
    for (int32_t n = 0; at < text.size() && n < column.defined_size; ++n) {
      ++at;
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    if (text.find_first_not_of(' ', at) == std::string::npos) text.resize(at);
  }
  Row cell;
  AppendCell(cell, text.data(), static_cast<int>(text.size()), column, 0);
  value = std::move(cell.front());
}

bool PostgresConnection::HasTable(std::u16string_view name) {
  if (described_.contains(name)) return true;
  // to_regclass answers NULL for no such relation, but raises for a name of
  // more than two parts or an empty part.
  size_t dots = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != u'.') continue;
    if (++dots > 1 || i == 0 || i + 1 == name.size() || name[i + 1] == u'.') return false;
  }
  static const char kSql[] = "SELECT to_regclass($1) IS NOT NULL";
  Variant text{std::u16string(name)};
  Result r = Send(kSql, std::span<const Variant>(&text, 1), false);
  return !r.rows.empty() && *r.rows[0][0].get_if<bool>();
}
void PostgresConnection::Forget() {
  described_.clear();
  ForgetWriterMemory();
  tables_.clear();
  shapes_.clear();
}

// Describing a column converts its name, maps its type and looks up its
// table, while a point read returns one row: a result whose columns libpq
// reports exactly as an earlier result's did gets that result's list. Kept
// by shape rather than by statement, a list cannot outlive a change in what
// a statement returns (another connection's ALTER shows in the shape), and
// reads that differ only in their literals share one even where they run
// unnamed (inside a transaction, behind a pooler).
Columns PostgresConnection::DescribeColumns(PGresult* r, bool with_metadata) {
  const int count = PQnfields(r);
  // What libpq says, asked once per column.
  std::vector<SeenField>& seen = seen_fields_;
  seen.resize(count);
  uint64_t hash = Mix(0xcbf29ce484222325, uint64_t(count) * 2 + with_metadata);
  for (int c = 0; c < count; ++c) {
    SeenField& f = seen[c];
    f = {PQfname(r, c), PQftype(r, c), PQfmod(r, c), PQftable(r, c), PQftablecol(r, c)};
    for (const char* p = f.name; *p; ++p) hash = Mix(hash, static_cast<unsigned char>(*p));
    hash = Mix(hash, f.type | uint64_t{f.table} << 32);
    hash = Mix(hash, static_cast<uint32_t>(f.modifier) | uint64_t{uint32_t(f.table_column)} << 32);
  }
  if (auto it = shapes_.find(hash); it != shapes_.end()) {
    const ResultShape& known = it->second;
    bool same = known.with_metadata == with_metadata && known.fields.size() == size_t(count);
    for (int c = 0; same && c < count; ++c) {
      const ResultShape::Field& k = known.fields[c];
      const SeenField& f = seen[c];
      same = k.type == f.type && k.modifier == f.modifier && k.table == f.table &&
             k.table_column == f.table_column && std::strcmp(k.name.c_str(), f.name) == 0;
    }
    if (same) return known.columns;
  }
  ResultShape shape;
  shape.with_metadata = with_metadata;
  shape.fields.reserve(count);
  for (const SeenField& f : seen)
    shape.fields.push_back({f.name, f.type, f.modifier, f.table, f.table_column});
  std::vector<Column> columns(count);
  // May look a table up, describing that query's result on the way (and
  // reusing seen_fields_).
  for (int c = 0; c < count; ++c) DescribeColumn(r, c, with_metadata, columns[c]);
  shape.columns = std::move(columns);
  Columns described = shape.columns;
  if (shapes_.size() >= kMaxShapes) shapes_.clear();
  shapes_.insert_or_assign(hash, std::move(shape));
  return described;
}

void PostgresConnection::DescribeColumn(PGresult* r, int c, bool with_metadata, Column& col) {
  col.name = automation::FromUtf8(PQfname(r, c));
  unsigned type = PQftype(r, c);
  int mod = PQfmod(r, c);
  col.engine_type = type;
  switch (type) {
    case kBool:
      col.type = adBoolean;
      break;
    case kInt2:
      col.type = adSmallInt;
      break;
    case kInt4:
    case kOid:
      col.type = adInteger;
      break;
    case kInt8:
      col.type = adBigInt;
      break;
    case kFloat4:
      col.type = adSingle;
      break;
    case kFloat8:
      col.type = adDouble;
      break;
    case kNumeric:
      col.type = adNumeric;
      break;
    case kMoney:
      col.type = adCurrency;
      break;
    case kDate:
    case kTime:
    case kTimestamp:
    case kTimestampTz:
      col.type = adDate;
      break;
    case kBytea:
      col.type = adLongVarBinary;
      break;
    default:
      col.type = adVarWChar;
      break;
  }
  col.defined_size =
      (type == kVarchar || type == kBpchar) && mod > 4 ? mod - 4 : FixedSizeOf(col.type);
  col.attributes = ColumnAttributes(col.type);
  unsigned table = PQftable(r, c);
  int table_column = PQftablecol(r, c);
  if (!with_metadata || table == 0 || table_column <= 0) return;
  const TableInfo& info = Table(table);
  auto it = info.columns.find(table_column);
  if (it == info.columns.end()) return;
  col.base_schema = info.schema;
  col.base_table = info.name;
  col.base_column = it->second.name;
  MarkTableColumn(col, it->second.not_null, it->second.key);
  if (it->second.boolean && col.type == adSmallInt) {
    col.type = adBoolean;
    col.defined_size = FixedSizeOf(adBoolean);
  }
}

const PostgresConnection::TableInfo& PostgresConnection::Table(unsigned oid) {
  if (auto it = tables_.find(oid); it != tables_.end()) return it->second;
  static const char kSql[] =
      "SELECT c.relname, a.attnum, a.attname, t.typtype = 'd' AND lower(t.typname) = $2, "
      "a.attnotnull OR (t.typtype = 'd' AND t.typnotnull), EXISTS (SELECT 1 FROM pg_index i "
      "WHERE i.indrelid = c.oid AND i.indisprimary AND a.attnum = ANY(i.indkey)), n.nspname "
      "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
      "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT "
      "a.attisdropped JOIN pg_type t ON t.oid = a.atttypid WHERE c.oid = $1";
  Variant params[2] = {Variant(static_cast<double>(oid)),
                       Variant(automation::FromUtf8(kBooleanDomain))};
  Result r = Send(kSql, params, false);
  TableInfo info;
  for (const Row& row : r.rows) {
    info.name = *row[0].get_if<std::u16string>();
    info.schema = *row[6].get_if<std::u16string>();
    info.columns[automation::ToLong(row[1])] = {
        *row[2].get_if<std::u16string>(), automation::ToBoolean(row[3]),
        automation::ToBoolean(row[4]), automation::ToBoolean(row[5])};
  }
  return tables_.emplace(oid, std::move(info)).first->second;
}

}  // namespace data::internal::postgres
