// The PostgreSQL provider: one libpq connection, statements sent with the
// extended protocol (one statement per command, values as bound parameters,
// byte arrays in binary), results read in text form. Statements with
// parameters are prepared under names unique to the connection and prepared
// again when a session reset drops them; where they go missing unannounced
// (a transaction-pooling pgbouncer), the connection runs unnamed statements
// only. Boolean columns are either the boolean type or a domain over
// smallint named "yesno" (which accepts the SQL literals 1 and 0); libpq
// reports such a domain as int2, so the column's declared type is looked up
// in the catalog once per table and connection.
// Time stamps with a zone are read and written as local times of the process.
#include <libpq-fe.h>
#include <poll.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <random>

#include "automation/Convert.h"
#include "automation/Unicode.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/StatementTrace.h"
#include "data/internal/Provider.h"
#include "data/internal/Values.h"

namespace data::internal {
namespace {

using automation::Variant;

constexpr char kBooleanDomain[] = "yesno";

enum Oid : unsigned {
  kBool = 16,
  kBytea = 17,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kOid = 26,
  kFloat4 = 700,
  kFloat8 = 701,
  kMoney = 790,
  kDate = 1082,
  kTime = 1083,
  kTimestamp = 1114,
  kTimestampTz = 1184,
  kNumeric = 1700,
  kText = 25,
  kVarchar = 1043,
  kBpchar = 1042,
};

struct TableInfo {
  std::u16string schema;
  std::u16string name;
  struct ColumnInfo {
    std::u16string name;
    bool boolean = false;  // the Boolean domain
    bool not_null = false;
    bool key = false;
  };
  std::map<int, ColumnInfo> columns;  // by attnum
};

class PgResult {
 public:
  explicit PgResult(PGresult* r) : r_(r) {}
  ~PgResult() { PQclear(r_); }
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
  PGresult* get() const { return r_; }
  void reset(PGresult* r) {
    PQclear(r_);
    r_ = r;
  }
  PGresult* release() {
    PGresult* r = r_;
    r_ = nullptr;
    return r;
  }

 private:
  PGresult* r_;
};

// A local Date as text with its offset from UTC at that time ("+01:00",
// "-04:56:02"): a timestamptz column takes the instant it is, and the other
// date and time types ignore the offset.
std::string LocalTimeText(automation::Date date) {
  std::string text = IsoDateText(date);
  std::optional<automation::DateParts> p = automation::SplitDate(date);
  if (text.empty() || !p) return text;
  struct tm local {};
  local.tm_year = p->year - 1900;
  local.tm_mon = p->month - 1;
  local.tm_mday = p->day;
  local.tm_hour = p->hour;
  local.tm_min = p->minute;
  local.tm_sec = p->second;
  local.tm_isdst = -1;
  local.tm_wday = -1;
  mktime(&local);
  if (local.tm_wday < 0) return text;  // beyond what the zone rules cover
  int offset = static_cast<int>(local.tm_gmtoff);
  text += offset < 0 ? '-' : '+';
  offset = std::abs(offset);
  auto two = [&text](int v) {
    text += static_cast<char>('0' + v / 10 % 10);
    text += static_cast<char>('0' + v % 10);
  };
  two(offset / 3600);
  text += ':';
  two(offset / 60 % 60);
  if (offset % 60 != 0) {
    text += ':';
    two(offset % 60);
  }
  return text;
}

// A timestamptz text as the local time of the process.
std::optional<automation::Date> LocalTime(std::string_view text) {
  std::optional<int> zone;
  std::optional<automation::DateParts> p = ParseIsoDateParts(text, &zone);
  if (!p) return std::nullopt;
  if (!zone) return automation::MakeDate(*p);
  struct tm utc {};
  utc.tm_year = p->year - 1900;
  utc.tm_mon = p->month - 1;
  utc.tm_mday = p->day;
  utc.tm_hour = p->hour;
  utc.tm_min = p->minute;
  utc.tm_sec = p->second;
  time_t instant = timegm(&utc) - *zone;
  struct tm local {};
  if (localtime_r(&instant, &local) == nullptr) return std::nullopt;
  p->year = local.tm_year + 1900;
  p->month = local.tm_mon + 1;
  p->day = local.tm_mday;
  p->hour = local.tm_hour;
  p->minute = local.tm_min;
  p->second = std::min(local.tm_sec, 59);
  return automation::MakeDate(*p);
}

// bytea in its hex ("\x0001ff") or escape form.
Variant ByteaValue(const char* text, int length) {
  if (length >= 2 && text[0] == '\\' && text[1] == 'x') {
    auto nibble = [](char c) {
      return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    };
    std::vector<uint8_t> bytes((length - 2) / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<uint8_t>(nibble(text[2 + 2 * i]) << 4 | nibble(text[3 + 2 * i]));
    return ByteArray(bytes);
  }
  size_t size = 0;
  std::unique_ptr<unsigned char, decltype(&PQfreemem)> bytes(
      PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size), &PQfreemem);
  if (!bytes) throw automation::Error(automation::kOutOfMemory);
  return ByteArray({bytes.get(), size});
}

std::string ParamText(const Variant& v) {
  switch (v.type()) {
    case automation::VarType::Boolean:
      return *v.get_if<bool>() ? "1" : "0";
    case automation::VarType::Integer:
      return std::to_string(*v.get_if<int16_t>());
    case automation::VarType::Long:
      return std::to_string(*v.get_if<int32_t>());
    case automation::VarType::Byte:
      return std::to_string(*v.get_if<uint8_t>());
    case automation::VarType::Single:
      return DoubleText(*v.get_if<float>());
    case automation::VarType::Double:
      return DoubleText(*v.get_if<double>());
    case automation::VarType::Currency: {
      int64_t s = v.get_if<automation::Currency>()->scaled();
      std::string sign = s < 0 ? "-" : "";
      uint64_t a = s < 0 ? static_cast<uint64_t>(-(s + 1)) + 1 : static_cast<uint64_t>(s);
      std::string frac = std::to_string(a % 10000);
      return sign + std::to_string(a / 10000) + "." + std::string(4 - frac.size(), '0') + frac;
    }
    case automation::VarType::Date:
      return LocalTimeText(*v.get_if<automation::Date>());
    case automation::VarType::String: {
      std::string text = automation::ToUtf8(*v.get_if<std::u16string>());
      if (text.find('\0') != std::string::npos)
        Raise(kBadArgument,
              u"A text holds a NUL character, which PostgreSQL text cannot store; nothing was "
              u"written");
      return text;
    }
    case automation::VarType::Array:
      return BytesOf(*v.array());  // sent in binary
    default:
      Raise(kBadArgument, u"This value cannot be stored in a database column");
  }
}

double Real(const char* text, int length) {
  double d = 0;
  if (std::from_chars(text, text + length, d).ec != std::errc()) d = std::strtod(text, nullptr);
  return d;  // NaN and Infinity come through strtod
}

// Money comes in the server's lc_monetary form ("$1,234.56", "-1.234,56 €",
// "(¥1,234)"): the digits are the amount in minor units, `money_digits` of
// them after the separator. Exact; beyond Currency raises kOverflow.
automation::Currency Money(const char* text, int length, int money_digits) {
  uint64_t minor = 0;
  bool negative = false, overflow = false;
  for (int i = 0; i < length; ++i) {
    char c = text[i];
    if (c == '-' || c == '(') negative = true;
    if (c < '0' || c > '9') continue;
    overflow = overflow || minor > (UINT64_MAX - 9) / 10;
    minor = minor * 10 + static_cast<uint64_t>(c - '0');
  }
  for (int d = money_digits; d < 4; ++d) {
    overflow = overflow || minor > UINT64_MAX / 10;
    minor *= 10;
  }
  for (int d = money_digits; d > 4; --d) {  // rounded half to even
    uint64_t rest = minor % 10;
    minor /= 10;
    if (rest > 5 || (rest == 5 && minor % 2 == 1)) ++minor;
  }
  if (overflow || minor > static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0))
    throw automation::Error(automation::kOverflow);
  int64_t scaled = negative ? static_cast<int64_t>(0 - minor) : static_cast<int64_t>(minor);
  return automation::Currency::FromScaled(scaled);
}

// The value of a cell of the less common types (money, bytea, float4, time,
// timestamptz, and anything read as text).
Variant OtherCell(const char* text, int length, const Column& column, int money_digits) {
  switch (column.type) {
    case adSingle:
      return static_cast<float>(Real(text, length));
    case adCurrency:
      return Money(text, length, money_digits);
    case adLongVarBinary:
      return ByteaValue(text, length);
    case adDate: {
      std::string_view s(text, length);
      std::optional<automation::Date> d = column.engine_type == kTimestampTz
                                              ? LocalTime(s)
                                              : ParseIsoDate("1899-12-30 " + std::string(s));
      if (d) return *d;
      break;  // infinity, BC, beyond year 9999: shown as the server writes it
    }
  }
  return automation::FromUtf8(std::string_view(text, length));
}

// Appends the value of one cell to `row`. A fetch makes one per cell: the
// common types are built in place, without a temporary to move.
inline void AppendCell(Row& row, const char* text, int length, const Column& column,
                       int money_digits) {
  switch (column.type) {
    case adBoolean:
      row.emplace_back(text[0] == 't' || (text[0] >= '1' && text[0] <= '9') || text[0] == '-');
      return;
    case adSmallInt: {
      int16_t i = 0;
      std::from_chars(text, text + length, i);
      row.emplace_back(i);
      return;
    }
    case adInteger:
    case adBigInt: {
      long long i = 0;
      std::from_chars(text, text + length, i);
      if (i >= INT32_MIN && i <= INT32_MAX) {
        row.emplace_back(static_cast<int32_t>(i));
      } else {
        row.emplace_back(static_cast<double>(i));
      }
      return;
    }
    case adDouble:
    case adNumeric:
      row.emplace_back(Real(text, length));
      return;
    case adVarWChar:
      // Through a Variant: built in place, GCC 12 warns falsely of an
      // uninitialized string.
      row.push_back(Variant(automation::FromUtf8(std::string_view(text, length))));
      return;
    case adDate:
      if (column.engine_type == kTimestamp || column.engine_type == kDate) {
        if (std::optional<automation::Date> d = ParseIsoDate(std::string_view(text, length))) {
          row.emplace_back(*d);
          return;
        }
      }
      break;
  }
  row.push_back(OtherCell(text, length, column, money_digits));
}

// True when the statement's first word is `word` (any case).
bool StartsWithWord(std::string_view sql, std::string_view word) {
  size_t i = sql.find_first_not_of(" \t\r\n(");
  if (i == std::string_view::npos || sql.size() - i < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if ((sql[i + k] | 0x20) != (word[k] | 0x20)) return false;
  size_t end = i + word.size();
  return end == sql.size() || !std::isalpha(static_cast<unsigned char>(sql[end]));
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `text` holds `lower` (lower case) at `at`, ignoring case.
bool HasWordAt(std::string_view text, size_t at, std::string_view lower) {
  if (text.size() - at < lower.size()) return false;
  for (size_t k = 0; k < lower.size(); ++k)
    if (LowerAscii(text[at + k]) != lower[k]) return false;
  return true;
}

// What a caller's statement may change besides rows, judged from its text.
enum StatementEffect : unsigned {
  kSessionState = 1,  // settings, role, temporary objects, prepared statements, listeners,
                      // cursors, sequence state: the pool must reset it
  kNameMeaning = 2,   // what table names resolve to (search_path, role, temporary tables)
  kSessionLock = 4,   // an advisory lock, which others wait for while the connection is idle
};

// Transaction control changes nothing that outlives the transaction. A plain
// query (SELECT, VALUES or TABLE without a parenthesis, so without a function
// call or a subquery) changes nothing either; other reads and writes may,
// through the functions they call, but move names only when they mention
// set_config, search_path or temp, and take session locks only when they
// mention advisory. Anything else (SET, PREPARE, LISTEN, CREATE TEMP, DO, …)
// may change the session and names. Only what the text shows is judged: a
// view or trigger that changes settings is not looked for.
unsigned EffectOf(std::string_view sql) {
  size_t start = sql.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return 0;
  char buffer[9];  // the longest word looked for, "savepoint"
  size_t length = 0;
  for (size_t at = start; at < sql.size() && length < sizeof buffer; ++at) {
    char c = LowerAscii(sql[at]);
    if (c < 'a' || c > 'z') break;
    buffer[length++] = c;
  }
  std::string_view word(buffer, length);
  for (std::string_view control :
       {"begin", "commit", "rollback", "savepoint", "release", "start", "end", "abort"})
    if (word == control) return 0;
  // One pass: a caller's statement runs on every open.
  bool parenthesis = false;
  unsigned mentioned = 0;
  for (size_t at = start; at < sql.size(); ++at) {
    char c = LowerAscii(sql[at]);
    if (c == '(') {
      parenthesis = true;
    } else if ((c == 't' && HasWordAt(sql, at, "temp")) ||
               (c == 's' &&
                (HasWordAt(sql, at, "set_config") || HasWordAt(sql, at, "search_path")))) {
      mentioned |= kSessionState | kNameMeaning;
    } else if (c == 'a' && HasWordAt(sql, at, "advisory")) {
      mentioned |= kSessionState | kSessionLock;
    }
  }
  for (std::string_view query : {"select", "values", "table"})
    if (word == query) return mentioned | (parenthesis ? unsigned{kSessionState} : 0u);
  for (std::string_view write : {"insert", "update", "delete", "with"})
    if (word == write) return mentioned | kSessionState;
  return mentioned | kSessionState | kNameMeaning;
}

// "data_" and 64 random bits: prepared statement names of this connection,
// which no other client of a shared server connection uses. Drawn from the
// system for each connection: a generator's state would be shared by forks.
constexpr size_t kMaxPreparedStatements = 256;

std::string UniqueStatementPrefix() {
  std::random_device source;
  uint64_t bits = (uint64_t{source()} << 32) ^ source();
  static const char kHex[] = "0123456789abcdef";
  std::string prefix = "data_";
  for (int i = 0; i < 16; ++i, bits >>= 4) prefix += kHex[bits & 15];
  return prefix + "_";
}

class PostgresConnection : public PhysicalConnection {
 public:
  explicit PostgresConnection(const DataSource& source) {
    std::vector<const char*> keys, values;
    for (const auto& [k, v] : source.pg_params) {
      keys.push_back(k.c_str());
      values.push_back(v.c_str());
    }
    keys.push_back("client_encoding");
    values.push_back("UTF8");
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK)
      RefuseConnection(conn_ ? PQerrorMessage(conn_) : "out of memory");
    // Server notices are not errors; they must not reach standard error.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // Text literals are made safe by doubling their apostrophes, which holds
    // only while a backslash is an ordinary character in them; a server, role
    // or data source text may have turned that off.
    // A session reset returns the setting to the session default, so it is
    // set again after every reset too.
    const char* conforming = PQparameterStatus(conn_, "standard_conforming_strings");
    if (!conforming || std::string_view(conforming) != "on") {
      conforming_by_set_ = true;
      PGresult* set = PQexec(conn_, kConformingStrings);
      const bool done = PQresultStatus(set) == PGRES_COMMAND_OK;
      PQclear(set);
      if (!done) RefuseConnection(PQerrorMessage(conn_));
    }
  }

  ~PostgresConnection() override { PQfinish(conn_); }

  std::u16string_view provider() const override { return u"PostgreSQL"; }

  Result Run(std::string_view sql, std::span<const Variant> params, bool column_metadata) override {
    TraceStatement(provider(), sql);
    if (ChangesSchema(sql)) Forget();
    if (StartsWithWord(sql, "DISCARD") || StartsWithWord(sql, "DEALLOCATE")) prepared_.clear();
    // The statements built here (writing rows back) carry parameters and are
    // taken to change rows only.
    if (params.empty()) effects_ |= EffectOf(sql);
    return Send(std::string(sql), params, column_metadata);
  }

  void NoteCallerStatement(std::string_view sql) override { effects_ |= EffectOf(sql); }

  const std::vector<Column>& Describe(std::u16string_view table) override {
    auto it = described_.find(std::u16string(table));
    if (it != described_.end()) return it->second;
    std::string sql = "SELECT * FROM " + automation::ToUtf8(table) + " LIMIT 0";
    std::vector<Column> columns = Send(sql, {}, true).columns;
    return described_.emplace(std::u16string(table), std::move(columns)).first->second;
  }

  std::vector<std::u16string> PrimaryKey(const Column& column) override {
    // For a view, the key of the table it reads from.
    static const char kSql[] =
        "WITH target AS (SELECT COALESCE((SELECT d.refobjid FROM pg_rewrite r JOIN pg_depend d "
        "ON d.objid = r.oid AND d.classid = 'pg_rewrite'::regclass AND d.refclassid = "
        "'pg_class'::regclass WHERE r.ev_class = to_regclass($1) AND d.refobjid <> r.ev_class "
        "LIMIT 1), to_regclass($1)) AS oid) "
        "SELECT a.attname FROM target JOIN pg_index i ON i.indrelid = target.oid AND "
        "i.indisprimary "
        "JOIN pg_attribute a ON a.attrelid = target.oid AND a.attnum = ANY(i.indkey) "
        "ORDER BY array_position(i.indkey::int2[], a.attnum)";
    Variant name = automation::FromUtf8(QualifiedTableName(column));
    Result r = Send(kSql, std::span<const Variant>(&name, 1), false);
    std::vector<std::u16string> key;
    for (const Row& row : r.rows) key.push_back(*row[0].get_if<std::u16string>());
    return key;
  }

  std::string Placeholder(size_t index) const override { return "$" + std::to_string(index); }

  std::string SameValueCondition(const Column& column, size_t index, bool key) const override {
    std::string name = QuoteIdentifier(column.base_column);
    std::string value = Placeholder(index);
    const unsigned type = column.engine_type;
    // Compared as read: numbers as Doubles, times to the millisecond (a time
    // of day on the day a recordset reads it on), other types read as their
    // text (json, uuid, enums, …) as text, since some have no equality.
    if (column.type == adBigInt || column.type == adNumeric) {
      if (key && column.type == adBigInt) return name + " = " + value;
      name += "::float8";
      value += "::float8";
    } else if (type == kTimestamp || type == kTimestampTz) {
      name = "date_trunc('milliseconds', " + name + ")";
    } else if (type == kTime) {
      name = "date_trunc('milliseconds', '1899-12-30'::date + " + name + ")";
      value += "::timestamp";
    } else if (column.type == adVarWChar && type != kText && type != kVarchar && type != kBpchar) {
      name += "::text";
      value += "::text";
    } else if (key) {
      // Never Null, and = (unlike IS NOT DISTINCT FROM) finds the row by its
      // index.
      return name + " = " + value;
    }
    return name + " IS NOT DISTINCT FROM " + value;
  }

  std::string_view BeginStatement() const override { return "BEGIN"; }

  bool TransactionOpen() const override {
    PGTransactionStatusType status = PQtransactionStatus(conn_);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
  }

  // After a statement that may have changed the session: DISCARD ALL, sent
  // with the next statement (Exchange), one round trip for both; at once
  // when the session may hold an advisory lock. It also drops this
  // connection's prepared statements.
  bool ResetSession() override {
    unsigned effects = effects_;
    effects_ = 0;
    if (effects & kNameMeaning) described_.clear();
    if (!(effects & kSessionState)) return true;
    prepared_.clear();
    if (!(effects & kSessionLock)) {
      reset_pending_ = true;
      return true;
    }
    // A lock must not stay held while the connection sits idle: reset now.
    reset_pending_ = false;
    PgResult r(PQexec(conn_, "DISCARD ALL"));
    if (!r.get() || PQresultStatus(r.get()) != PGRES_COMMAND_OK) return false;
    if (!conforming_by_set_) return true;
    PgResult set(PQexec(conn_, kConformingStrings));
    return set.get() && PQresultStatus(set.get()) == PGRES_COMMAND_OK;
  }

  bool HasTable(std::u16string_view name) override {
    if (described_.count(std::u16string(name))) return true;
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

  bool Usable(bool probe) override {
    if (broken_ || PQstatus(conn_) != CONNECTION_OK || PQtransactionStatus(conn_) != PQTRANS_IDLE)
      return false;
    if (!probe) return true;
    // An idle connection has nothing to say unless the server is closing it
    // (a terminated backend sends its farewell and hangs up): drop it.
    pollfd p{PQsocket(conn_), POLLIN, 0};
    if (poll(&p, 1, 0) != 0) {
      broken_ = true;
      return false;
    }
    return true;
  }

 private:
  // Closes the connection being opened and raises with libpq's `message`.
  [[noreturn]] void RefuseConnection(std::string message) {
    PQfinish(conn_);
    conn_ = nullptr;
    Raise(kCannotConnect, u"Cannot connect to PostgreSQL: " + Clean(std::move(message)));
  }

  // Messages never hold a password: the data source text was read before
  // libpq saw it (ResolveDataSource), and the server does not repeat one.
  std::u16string Clean(std::string message) {
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
      message.pop_back();
    return automation::FromUtf8(message);
  }

  Result Send(const std::string& sql, std::span<const Variant> params, bool with_metadata) {
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size());
    std::vector<int> lengths(params.size()), formats(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      const Variant& v = params[i].Deref();
      if (v.IsNull() || v.IsEmpty()) continue;
      texts[i] = ParamText(v);
      values[i] = texts[i].data();
      lengths[i] = static_cast<int>(texts[i].size());
      formats[i] = v.IsArray() ? 1 : 0;
    }
    bool failed_before = PQtransactionStatus(conn_) == PQTRANS_INERROR;
    PgResult result(
        Exec(sql, static_cast<int>(params.size()), values.data(), lengths.data(), formats.data()));
    ExecStatusType status = result.get() ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      std::string message =
          result.get() ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn_);
      if (message.empty()) message = PQerrorMessage(conn_);
      Forget();
      if (PQstatus(conn_) != CONNECTION_OK) {
        broken_ = true;
        Raise(kConnectionLost, u"The connection to PostgreSQL was lost: " + Clean(message));
      }
      if (status == PGRES_EMPTY_QUERY) message = "the command text holds no statement";
      if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH)
        message = "COPY to or from the client is not supported";
      const char* state =
          result.get() ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
      Raise(kStatementFailed, u"PostgreSQL: " + Clean(message), state ? state : "");
    }
    // The server answers the COMMIT (or END, PREPARE TRANSACTION) of a
    // failed transaction by rolling it back.
    if (failed_before && std::strcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0 &&
        !StartsWithWord(sql, "ROLLBACK") && !StartsWithWord(sql, "ABORT")) {
      Raise(kTransactionState,
            u"A statement in the transaction failed, so PostgreSQL rolled it back; nothing was "
            u"committed");
    }
    Result out;
    PGresult* r = result.get();
    if (status == PGRES_COMMAND_OK) {
      const char* n = PQcmdTuples(r);
      out.records_affected = *n ? std::atoll(n) : 0;
      return out;
    }
    int count = PQnfields(r);
    out.columns.resize(count);
    for (int c = 0; c < count; ++c) DescribeColumn(r, c, with_metadata, out.columns[c]);
    int money_digits = 0;
    for (const Column& col : out.columns) {
      if (col.type == adCurrency) {
        money_digits = MoneyDigits();
        break;
      }
    }
    int rows = PQntuples(r);
    // Every row's storage first, then the values: the rows end up side by
    // side, and freeing them later does not make the allocator hand the
    // memory back to the system and fault it in again on the next fetch.
    out.rows.resize(rows);
    for (Row& row : out.rows) row.reserve(count);
    for (int i = 0; i < rows; ++i) {
      Row& row = out.rows[i];
      for (int c = 0; c < count; ++c) {
        int length = PQgetlength(r, i, c);
        if (length == 0 && PQgetisnull(r, i, c)) {
          row.emplace_back(automation::Null);
        } else {
          AppendCell(row, PQgetvalue(r, i, c), length, out.columns[c], money_digits);
        }
      }
    }
    return out;
  }

  // The decimals of money under the session's lc_monetary (a session may
  // change it, so it is asked for each result that holds money).
  int MoneyDigits() {
    PgResult r(PQexec(conn_, "SELECT scale('1'::money::numeric)"));
    if (!r.get() || PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1)
      Raise(kStatementFailed,
            u"PostgreSQL: the decimals of money cannot be read: " + Clean(PQerrorMessage(conn_)));
    return std::atoi(PQgetvalue(r.get(), 0, 0));
  }

  // Runs `sql` with its parameters. Statements with parameters are the ones
  // built here (INSERT, UPDATE, catalog look-ups): they repeat, so each is
  // prepared once per session, under a name no other client uses. A prepared
  // statement that has gone missing (a session reset not sent through
  // Execute, or a transaction-pooling pgbouncer that moved this client to
  // another server connection) turns the connection to unnamed statements
  // for good. Inside a transaction, where a failure would abort it, and
  // without parameters, the statement is always unnamed.
  PGresult* Exec(const std::string& sql, int count, const char* const* values, const int* lengths,
                 const int* formats) {
    bool reset = reset_pending_;
    reset_pending_ = false;
    if (count == 0 || unnamed_only_ || PQtransactionStatus(conn_) != PQTRANS_IDLE) {
      return reset ? Pipelined(sql, count, values, lengths, formats, true, false)
                   : PQexecParams(conn_, sql.c_str(), count, nullptr, values, lengths, formats, 0);
    }
    // A reset leaves no statement prepared: none is found while one is due.
    auto it = prepared_.find(sql);
    // Callers' statements are prepared too, up to a bound that keeps the
    // server's memory for them small; past it, new texts run unnamed.
    if (it == prepared_.end())
      return Pipelined(sql, count, values, lengths, formats, reset,
                       prepared_.size() < kMaxPreparedStatements);
    PGresult* r = PQexecPrepared(conn_, it->second.c_str(), count, values, lengths, formats, 0);
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (!state || PQtransactionStatus(conn_) != PQTRANS_IDLE) return r;
    if (std::string_view(state) == "26000") {  // no such prepared statement: nothing ran
      PQclear(r);
      prepared_.clear();
      unnamed_only_ = true;
      return PQexecParams(conn_, sql.c_str(), count, nullptr, values, lengths, formats, 0);
    }
    if (std::string_view(state) == "0A000") {  // a table changed under the statement
      PQclear(r);
      PQclear(PQexec(conn_, ("DEALLOCATE " + it->second).c_str()));
      prepared_.erase(it);
      return Pipelined(sql, count, values, lengths, formats, false, true);
    }
    return r;
  }

  // Runs `sql` in one round trip, in pipeline mode: prepared under a new
  // name first (`prepare`), and after the session reset that the pool asked
  // for (`reset`: DISCARD ALL, synchronised on its own, so that a statement
  // that must run outside a transaction block, such as VACUUM, still can).
  PGresult* Pipelined(const std::string& sql, int count, const char* const* values,
                      const int* lengths, const int* formats, bool reset, bool prepare) {
    std::string name = prepare ? statement_prefix_ + std::to_string(++statement_count_) : "";
    if (!PQenterPipelineMode(conn_)) {
      if (reset) broken_ = true;  // a session not reset is not handed out again
      return PQexecParams(conn_, sql.c_str(), count, nullptr, values, lengths, formats, 0);
    }
    const bool set_conforming = reset && conforming_by_set_;
    bool sent =
        (!reset ||
         (PQsendQueryParams(conn_, "DISCARD ALL", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
          (!set_conforming || PQsendQueryParams(conn_, kConformingStrings, 0, nullptr, nullptr,
                                                nullptr, nullptr, 0)) &&
          PQpipelineSync(conn_))) &&
        (prepare ? PQsendPrepare(conn_, name.c_str(), sql.c_str(), 0, nullptr) &&
                       PQsendQueryPrepared(conn_, name.c_str(), count, values, lengths, formats, 0)
                 : PQsendQueryParams(conn_, sql.c_str(), count, nullptr, values, lengths, formats,
                                     0)) &&
        PQpipelineSync(conn_);
    // In order: the reset's result, the prepare's, the run's; each followed
    // by a null, each part by a synchronisation point.
    std::vector<PGresult*> results;
    for (int syncs = 0, nulls = 0; sent && syncs < (reset ? 2 : 1) && nulls < 3;) {
      PGresult* r = PQgetResult(conn_);
      if (r == nullptr) {
        if (PQstatus(conn_) != CONNECTION_OK) break;
        ++nulls;
        continue;
      }
      nulls = 0;
      if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
        PQclear(r);
        ++syncs;
        continue;
      }
      results.push_back(r);
    }
    if (!PQexitPipelineMode(conn_)) broken_ = true;
    size_t at = 0;
    PgResult discard(reset && at < results.size() ? results[at++] : nullptr);
    PgResult conforming(set_conforming && at < results.size() ? results[at++] : nullptr);
    if (set_conforming &&
        (!conforming.get() || PQresultStatus(conforming.get()) != PGRES_COMMAND_OK))
      broken_ = true;
    PgResult prepared(prepare && at < results.size() ? results[at++] : nullptr);
    PgResult run(at < results.size() ? results[at++] : nullptr);
    for (; at < results.size(); ++at) PQclear(results[at]);
    if (reset && (!discard.get() || PQresultStatus(discard.get()) != PGRES_COMMAND_OK))
      broken_ = true;
    if (prepared.get()) {
      if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) return prepared.release();
      prepared_.emplace(sql, std::move(name));
    }
    if (run.get()) return run.release();
    return prepared.get() ? prepared.release() : discard.release();
  }

  // After a failure the schema may have changed: descriptions are not
  // trusted again.
  void Forget() {
    described_.clear();
    tables_.clear();
  }

  void DescribeColumn(PGresult* r, int c, bool with_metadata, Column& col) {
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

  const TableInfo& Table(unsigned oid) {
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

  PGconn* conn_ = nullptr;
  std::map<std::string, std::string> prepared_;  // SQL text -> statement name
  std::string statement_prefix_ = UniqueStatementPrefix();
  int statement_count_ = 0;
  bool unnamed_only_ = false;
  bool reset_pending_ = false;  // DISCARD ALL goes out with the next statement
  // The server's default leaves backslashes special in literals; we set it
  // on at connect and after each reset.
  bool conforming_by_set_ = false;
  static constexpr const char* kConformingStrings = "SET standard_conforming_strings = on";
  unsigned effects_ = 0;  // StatementEffect bits since the last reset
  std::map<unsigned, TableInfo> tables_;
  std::map<std::u16string, std::vector<Column>> described_;
};

}  // namespace

std::unique_ptr<PhysicalConnection> OpenPostgres(const DataSource& source) {
  return std::make_unique<PostgresConnection>(source);
}

}  // namespace data::internal
