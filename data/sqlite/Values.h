// The one mapping between automation values and SQLite's stored values:
// declared column types to field types, stored values to automation values
// (ReadCell) and back (StoreValue), for result columns, bound parameters and
// the arguments and results of SQL functions alike. Pure; safe from any
// thread.
#pragma once

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/conversion/Convert.h"
#include "automation/values/Date.h"
#include "automation/values/Unicode.h"
#include "automation/values/Variant.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/internal/Provider.h"
#include "data/internal/Values.h"

namespace data::internal::sqlite {

// `s` in upper case (ASCII), "" for nullptr.
std::string Upper(const char* s);

// The field type of a declared column type, by the words it contains; 0 for
// no declared type (an expression), whose values keep their storage class.
int32_t TypeOfDeclared(const std::string& declared, int32_t* size);

// The field type of a column without a declared type, from a value in it.
int32_t TypeOfValue(const automation::Variant& v);

// An INTEGER is a Long when it fits, else a LongLong: SQLite keeps 64 bits.
inline automation::Variant IntegerValue(sqlite3_int64 i) {
  if (i >= INT32_MIN && i <= INT32_MAX) return static_cast<int32_t>(i);
  return int64_t{i};
}

// A REAL in a NUMERIC column reads as the shortest Decimal that gives the
// stored Double back; one a Decimal cannot give back stays a Double.
inline automation::Variant NumericReal(double real) {
  if (std::fabs(real) < std::ldexp(1.0, 96)) {
    const automation::Decimal d = automation::Decimal::FromDouble(real);
    if (d.ToDouble() == real) return d;
  }
  return real;
}

// One stored value, as a result column or as an argument of an SQL function;
// ReadCell reads both the same way.
struct ColumnCell {
  sqlite3_stmt* st;
  int c;
  int type() const { return sqlite3_column_type(st, c); }
  sqlite3_int64 int64() const { return sqlite3_column_int64(st, c); }
  double real() const { return sqlite3_column_double(st, c); }
  std::string_view text() const {
    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
    return std::string_view(p, sqlite3_column_bytes(st, c));
  }
  std::span<const uint8_t> blob() const {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st, c));
    return {p, static_cast<size_t>(sqlite3_column_bytes(st, c))};
  }
};

struct ValueCell {
  sqlite3_value* v;
  int type() const { return sqlite3_value_type(v); }
  sqlite3_int64 int64() const { return sqlite3_value_int64(v); }
  double real() const { return sqlite3_value_double(v); }
  std::string_view text() const {
    const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return std::string_view(p, sqlite3_value_bytes(v));
  }
  std::span<const uint8_t> blob() const {
    const auto* p = static_cast<const uint8_t*>(sqlite3_value_blob(v));
    return {p, static_cast<size_t>(sqlite3_value_bytes(v))};
  }
};

// The automation value of a stored value in a column of field type `type`.
// Inlined: a fetch reads every cell through it.
template <class Cell>
[[gnu::always_inline]] inline automation::Variant ReadCell(const Cell& cell, int32_t type) {
  int storage = cell.type();
  if (storage == SQLITE_NULL) return automation::Null;
  switch (type) {
    case adBoolean:
      if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) return cell.real() != 0;
      break;
    case adInteger:
    case adBigInt:
      if (storage == SQLITE_INTEGER) return IntegerValue(cell.int64());
      break;
    case adSmallInt:
      if (storage == SQLITE_INTEGER) {
        sqlite3_int64 i = cell.int64();
        if (i >= INT16_MIN && i <= INT16_MAX) return static_cast<int16_t>(i);
        return IntegerValue(i);
      }
      break;
    case adUnsignedTinyInt:
      if (storage == SQLITE_INTEGER) {
        sqlite3_int64 i = cell.int64();
        if (i >= 0 && i <= 255) return static_cast<uint8_t>(i);
        return IntegerValue(i);
      }
      break;
    case adDouble:
      if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) return cell.real();
      break;
    case adNumeric:
      if (storage == SQLITE_INTEGER) return automation::Decimal::FromInteger(cell.int64());
      if (storage == SQLITE_FLOAT) return NumericReal(cell.real());
      break;
    case adCurrency:
      if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
        return automation::Currency::FromDouble(cell.real());
      break;
    case adDate:
      if (storage == SQLITE_TEXT) {
        std::string_view text = cell.text();
        if (auto d = ParseIsoDate(text)) return *d;
        return automation::FromUtf8(text);  // not a date: shown as stored
      }
      if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) {
        // A day count beyond the calendar is no Date: shown as stored.
        const automation::Date date{cell.real()};
        if (automation::SplitDate(date)) return date;
        return cell.real();
      }
      break;
  }
  switch (storage) {
    case SQLITE_INTEGER:
      return IntegerValue(cell.int64());
    case SQLITE_FLOAT:
      return cell.real();
    case SQLITE_TEXT:
      return automation::FromUtf8(cell.text());
    default:
      return ByteArray(cell.blob());
  }
}

// How a value is stored: the one mapping from automation values to SQLite
// values, for bound parameters and for the results of SQL functions alike.
// Booleans are stored as 1 and 0, so that SQL written with the literals 1
// and 0 matches; Dates as ISO-8601 text.
template <class Sink>
void StoreValue(const automation::Variant& value, Sink& sink) {
  const automation::Variant& v = value.Deref();
  switch (v.type()) {
    case automation::VarType::Empty:
    case automation::VarType::Null:
      return sink.Null();
    case automation::VarType::Integer:
      return sink.Integer(*v.get_if<int16_t>());
    case automation::VarType::Long:
      return sink.Integer(*v.get_if<int32_t>());
    case automation::VarType::LongLong:
      return sink.Integer(*v.get_if<int64_t>());
    case automation::VarType::Byte:
      return sink.Integer(*v.get_if<uint8_t>());
    case automation::VarType::Boolean:
      return sink.Integer(*v.get_if<bool>() ? 1 : 0);
    case automation::VarType::Single:
      return sink.Real(*v.get_if<float>());
    case automation::VarType::Double:
      return sink.Real(*v.get_if<double>());
    case automation::VarType::Currency:
      return sink.Real(v.get_if<automation::Currency>()->ToDouble());
    case automation::VarType::Decimal: {
      // As exactly as SQLite keeps it: a whole number as an INTEGER, one a
      // Double holds as a REAL, any other as its text, which the column's
      // affinity then stores as it can.
      const automation::Decimal& d = *v.get_if<automation::Decimal>();
      const automation::Decimal whole = d.Rounded(0);
      if (whole == d && whole.magnitude() < (static_cast<unsigned __int128>(1) << 63)) {
        return sink.Integer(whole.RoundedInteger());
      }
      const double real = d.ToDouble();
      if (automation::Decimal::FromDouble(real) == d) return sink.Real(real);
      return sink.Text(d.ToText());
    }
    case automation::VarType::Date: {
      // A Date beyond the calendar raises here, before anything is
      // stored: it could not be read back as a Date.
      return sink.Text(IsoDateText(*v.get_if<automation::Date>()));
    }
    case automation::VarType::String:
      return sink.Text(automation::ToUtf8(*v.get_if<std::u16string>()));
    case automation::VarType::Array:
      return sink.Blob(BytesOf(*v.array()));
    default:
      Raise(kBadArgument, u"This value cannot be stored in a database column");
  }
}

// Texts and blobs are bound without SQLite's copy: `held` keeps them until
// the statement is reset, and has room reserved for every parameter, so
// that none moves while bound.
struct BindSink {
  sqlite3_stmt* st;
  int at;
  std::vector<std::string>& held;
  int rc = SQLITE_OK;
  void Null() { rc = sqlite3_bind_null(st, at); }
  void Integer(sqlite3_int64 value) { rc = sqlite3_bind_int64(st, at, value); }
  void Real(double value) { rc = sqlite3_bind_double(st, at, value); }
  void Text(std::string text) {
    const std::string& kept = held.emplace_back(std::move(text));
    rc = sqlite3_bind_text(st, at, kept.data(), static_cast<int>(kept.size()), SQLITE_STATIC);
  }
  void Blob(std::string bytes) {
    const std::string& kept = held.emplace_back(std::move(bytes));
    rc = sqlite3_bind_blob(st, at, kept.data(), static_cast<int>(kept.size()), SQLITE_STATIC);
  }
};

// data_as_read(value, field type): the value as a recordset reads it from a
// column of that type and would bind it again. The optimistic check compares
// this with the value read, so that a value stored more finely than it reads
// (a MONEY with six decimals, a BIT holding 2, invalid UTF-8) still matches.
inline constexpr char kAsReadFunction[] = "data_as_read";
void AsRead(sqlite3_context* context, int count, sqlite3_value** args);

}  // namespace data::internal::sqlite
