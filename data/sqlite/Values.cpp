/*
 * Maps declared column types to field types and carries values between automation variants and
 * SQLite storage through the shared ReadCell and StoreValue templates. StoreValue picks one
 * storage form and passes it to a sink: ResultSink makes it the result of an SQL function, while
 * HeldValue keeps it in memory and then serves ReadCell as a cell. AsRead reads a stored value and
 * stores it again; ToStoredValue goes the other way, without the engine.
 */
#include "data/sqlite/Values.h"

#include <cstdlib>

#include "automation/values/Error.h"
#include "data/sqlite/Connection.h"

namespace data::internal::sqlite {

using automation::Variant;

namespace {

struct ResultSink {
  sqlite3_context* context;
  void Null() { sqlite3_result_null(context); }
  void Integer(sqlite3_int64 value) { sqlite3_result_int64(context, value); }
  void Real(double value) { sqlite3_result_double(context, value); }
  void Text(const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call; StoreValue passes a temporary
    // string that is gone right afterwards.
    sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void Blob(const std::string& bytes) {
    sqlite3_result_blob(context, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
};

}  // namespace

std::string Upper(const char* s) {
  std::string out = s ? s : "";
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The first match wins, so the order matters: SMALLINT, TINYINT and BIGINT all contain INT and
// must be tested before it. The search is case-sensitive and expects `d` in upper case.
int32_t TypeOfDeclared(const std::string& d, int32_t* size) {
  auto has = [&](const char* w) { return d.find(w) != std::string::npos; };
  *size = 0;
  if (d.empty()) return 0;
  if (has("BOOL") || d == "BIT" || d.rfind("BIT(", 0) == 0) return adBoolean;
  if (has("DATE") || has("TIME")) return adDate;
  if (has("SMALLINT")) return adSmallInt;
  if (has("TINYINT")) return adUnsignedTinyInt;
  if (has("BIGINT")) return adBigInt;
  if (has("INT")) return adInteger;
  if (has("CHAR") || has("CLOB") || has("TEXT")) {
    size_t open = d.find('(');
    // atoi stops at the first character that is no digit: VARCHAR(40) gives 40, VARCHAR(MAX) gives
    // 0, the same as no length.
    if (open != std::string::npos) *size = std::atoi(d.c_str() + open + 1);
    return adVarWChar;
  }
  if (has("BLOB")) return adLongVarBinary;
  if (has("REAL") || has("FLOA") || has("DOUB")) return adDouble;
  if (has("MONEY") || has("CURRENCY")) return adCurrency;
  if (has("NUMERIC") || has("DECIMAL")) return adNumeric;
  return 0;
}

int32_t TypeOfValue(const Variant& v) {
  switch (v.type()) {
    case automation::VarType::Long:
      return adInteger;
    case automation::VarType::LongLong:
      return adBigInt;
    case automation::VarType::Decimal:
      return adNumeric;
    case automation::VarType::Double:
      return adDouble;
    case automation::VarType::Array:
      return adLongVarBinary;
    default:
      return adVarWChar;
  }
}

// The second argument is the field type to read as. Failures become SQL errors, since a C++
// exception must not unwind through SQLite's C frames.
void AsRead(sqlite3_context* context, int, sqlite3_value** args) {
  try {
    ResultSink sink{context};
    StoreValue(ReadCell(ValueCell{args[0]}, sqlite3_value_int(args[1])), sink);
  } catch (const automation::Error& e) {
    std::string message = automation::ToUtf8(e.description());
    sqlite3_result_error(context, message.data(), static_cast<int>(message.size()));
  } catch (...) {
    sqlite3_result_error(context, "the value cannot be read", -1);
  }
}

namespace {

// A value as SQLite would hold it, for reading back without the engine.
struct HeldValue {
  int storage = SQLITE_NULL;
  sqlite3_int64 integer = 0;
  double real_value = 0;
  std::string bytes;

  void Null() { storage = SQLITE_NULL; }
  void Integer(sqlite3_int64 value) {
    storage = SQLITE_INTEGER;
    integer = value;
  }
  // NaN binds as Null.
  void Real(double value) {
    storage = std::isnan(value) ? SQLITE_NULL : SQLITE_FLOAT;
    real_value = value;
  }
  void Text(std::string text) {
    storage = SQLITE_TEXT;
    bytes = std::move(text);
  }
  void Blob(std::string blob) {
    storage = SQLITE_BLOB;
    bytes = std::move(blob);
  }

  int type() const { return storage; }
  sqlite3_int64 int64() const {
    return storage == SQLITE_FLOAT ? static_cast<sqlite3_int64>(real_value) : integer;
  }
  double real() const {
    // ReadCell also asks for real() on an INTEGER, for Boolean, Double, Currency and Date fields;
    // real_value is not set then, so the integer is converted.
    return storage == SQLITE_INTEGER ? static_cast<double>(integer) : real_value;
  }
  std::string_view text() const { return bytes; }
  std::span<const uint8_t> blob() const {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  }
};

}  // namespace

// The field types whose declared types give an affinity that keeps the
// values converted for them as they are bound: integers, reals, texts,
// Booleans as 0 and 1, and dates as ISO texts (no number, so NUMERIC
// affinity leaves them texts).
bool SqliteConnection::KnowsStoredValue(const Column& column) const {
  switch (column.type) {
    case adBoolean:
    case adInteger:
    case adBigInt:
    case adSmallInt:
    case adUnsignedTinyInt:
    case adDouble:
    case adDate:
    case adVarWChar:
      return true;
    default:
      return false;
  }
}

void SqliteConnection::ToStoredValue(const Column& column, Variant& value) const {
  if (ReadsBackUnchanged(value)) return;
  const Variant& v = value.Deref();
  if (column.type == adDate && v.type() == automation::VarType::Date) {
    value = DateToTheMillisecond(*v.get_if<automation::Date>());  // as its text reads back
    return;
  }
  // A Boolean true that gets here for an adInteger column is held as INTEGER 1 and comes back as
  // the Long 1. `value` is assigned last, so it stays as it was when StoreValue raises.
  HeldValue held;
  StoreValue(value, held);
  value = ReadCell(held, column.type);
}

}  // namespace data::internal::sqlite
