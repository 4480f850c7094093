#include "data/sqlite/Values.h"

#include <cstdlib>

#include "automation/Error.h"

namespace data::internal::sqlite {

using automation::Variant;

namespace {

struct ResultSink {
  sqlite3_context* context;
  void Null() { sqlite3_result_null(context); }
  void Integer(int value) { sqlite3_result_int(context, value); }
  void Real(double value) { sqlite3_result_double(context, value); }
  void Text(const std::string& text) {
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
    case automation::VarType::Double:
      return adDouble;
    case automation::VarType::Array:
      return adLongVarBinary;
    default:
      return adVarWChar;
  }
}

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

}  // namespace data::internal::sqlite
