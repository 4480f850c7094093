#include "data/internal/Provider.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <new>

#include "automation/conversion/Convert.h"
#include "automation/values/Unicode.h"
#include "data/Constants.h"
#include "data/DataError.h"

namespace data::internal {

namespace {

// The process id, asked once per process. It is kept in a page the kernel
// zeroes in every child, however the child was made: fork handlers would be
// skipped by _Fork or a bare clone, and a stale id would hand a child its
// parent's sessions. Null where the kernel cannot wipe pages on fork.
std::atomic<int>* ProcessSlot() {
  static std::atomic<int>* const slot = []() -> std::atomic<int>* {
    const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* page = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return nullptr;
    if (madvise(page, size, MADV_WIPEONFORK) != 0) {
      munmap(page, size);
      return nullptr;
    }
    return new (page) std::atomic<int>(0);
  }();
  return slot;
}

}  // namespace

int CurrentProcess() {
  std::atomic<int>* slot = ProcessSlot();
  if (slot == nullptr) return static_cast<int>(getpid());
  int process = slot->load(std::memory_order_relaxed);
  if (process == 0) {
    process = static_cast<int>(getpid());
    slot->store(process, std::memory_order_relaxed);
  }
  return process;
}

namespace {

// An engine would cut the text short at a NUL.
void RefuseNul(std::string_view sql) {
  if (sql.find('\0') != std::string_view::npos)
    Raise(kStatementFailed,
          u"The command text holds a NUL character, which would end it early; it was not run");
}

// A `?` left unbound must not run as Null.
void CheckPlaceholderCount(size_t marks, size_t params) {
  if (marks == params) return;
  auto count = [](size_t n, std::u16string_view one, std::u16string_view many) {
    return automation::ToString(automation::Variant(static_cast<int32_t>(n))) + u" " +
           std::u16string(n == 1 ? one : many);
  };
  Raise(kBadArgument,
        u"The command text holds " +
            count(marks, u"parameter placeholder (?)", u"parameter placeholders (?)") + u" but " +
            count(params, u"value was", u"values were") + u" given; it was not run");
}

// While the engine has rolled back the caller's transaction on its own, no
// statement may commit by itself.
void RefuseAfterRollback(const PhysicalConnection& c) {
  if (c.in_transaction && !c.broken() && !c.TransactionOpen())
    Raise(kTransactionState,
          u"The database rolled the transaction back when a statement in it failed; "
          u"RollbackTrans must end it before more statements run");
}

}  // namespace

void Result::DecodeRows() {
  if (!undecoded) return;
  // Every row's storage first, then the values: the rows end up side by
  // side, and freeing them later does not make the allocator hand the
  // memory back to the system and fault it in again on the next fetch.
  rows.resize(undecoded->size());
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].reserve(columns.size());
    undecoded->AppendRow(i, {}, rows[i]);
  }
  undecoded.reset();
}

Result PhysicalConnection::Execute(std::string_view sql,
                                   std::span<const automation::Variant> params,
                                   bool column_metadata, RowForm form) {
  RefuseNul(sql);
  RefuseAfterRollback(*this);
  Result result = Run(sql, params, column_metadata);
  if (in_transaction && !TransactionOpen()) in_transaction = false;
  if (form == RowForm::kDecoded) result.DecodeRows();
  return result;
}

Result PhysicalConnection::ExecuteCommand(std::string_view sql,
                                          std::span<const automation::Variant> params,
                                          RowForm form) {
  // Most texts hold no `?` at all: no need to scan them for placeholders.
  if (params.empty() &&
      (sql.find('?') == std::string_view::npos || PlaceholderPositions(sql).empty()))
    return Execute(sql, params, true, form);
  if (sql != last_caller_text_ || params.size() != last_placeholders_) {
    last_numbered_text_ = NumberedText(sql, params.size());
    last_caller_text_ = sql;
    last_placeholders_ = params.size();
  } else {
    NoteCallerStatement(last_numbered_text_);
  }
  // A copy: running the statement may number another text.
  const std::string text = last_numbered_text_;
  return Execute(text, params, true, form);
}

std::string PhysicalConnection::NumberedText(std::string_view sql, size_t count) {
  std::vector<size_t> marks = PlaceholderPositions(sql);
  CheckPlaceholderCount(marks.size(), count);
  if (marks.empty()) return std::string(sql);
  std::string text;
  text.reserve(sql.size() + 3 * marks.size());
  size_t from = 0;
  for (size_t i = 0; i < marks.size(); ++i) {
    text.append(sql.substr(from, marks[i] - from));
    text += Placeholder(i + 1);
    from = marks[i] + 1;
  }
  text.append(sql.substr(from));
  NoteCallerStatement(text);
  return text;
}

std::vector<Result> PhysicalConnection::ExecuteBatch(std::span<const std::string> sqls,
                                                     RowForm form) {
  for (const std::string& sql : sqls) {
    RefuseNul(sql);
    CheckPlaceholderCount(PlaceholderPositions(sql).size(), 0);
  }
  RefuseAfterRollback(*this);
  std::vector<Result> results = RunBatch(sqls);
  if (in_transaction && !TransactionOpen()) in_transaction = false;
  if (form == RowForm::kDecoded)
    for (Result& result : results) result.DecodeRows();
  return results;
}

std::vector<Result> PhysicalConnection::RunBatch(std::span<const std::string> sqls) {
  std::vector<Result> results;
  results.reserve(sqls.size());
  for (const std::string& sql : sqls)
    results.push_back(Execute(sql, {}, true, RowForm::kUndecoded));
  return results;
}

automation::Variant ByteArray(std::span<const uint8_t> bytes) {
  std::vector<automation::Variant> elements(bytes.begin(), bytes.end());
  return automation::SafeArray::FromVector(std::move(elements));
}

std::string BytesOf(const automation::SafeArray& array) {
  std::string bytes;
  bytes.reserve(array.elements().size());
  for (const automation::Variant& e : array.elements())
    bytes += static_cast<char>(automation::ToByte(e));
  return bytes;
}

int32_t ColumnAttributes(int32_t type) {
  int32_t attributes = adFldMayBeNull | adFldIsNullable;
  if (type != adVarWChar && type != adLongVarBinary && type != 0) attributes |= adFldFixed;
  return attributes;
}

void MarkTableColumn(Column& column, bool not_null, bool key) {
  column.attributes |= adFldUpdatable;
  if (not_null || key) column.attributes &= ~(adFldMayBeNull | adFldIsNullable);
  if (key) column.attributes |= adFldKeyColumn;
}

bool ReadsBackUnchanged(const automation::Variant& value) {
  const automation::Variant& v = value.Deref();
  switch (v.type()) {
    case automation::VarType::Integer:
    case automation::VarType::Long:
    case automation::VarType::LongLong:
    case automation::VarType::Byte:
    case automation::VarType::Boolean:
      return true;
    case automation::VarType::Double:
      return !std::isnan(*v.get_if<double>());
    case automation::VarType::String:
      for (char16_t c : *v.get_if<std::u16string>())
        if (c >= 0xD800 && c <= 0xDFFF) return false;  // checked the long way
      return true;
    default:
      return false;
  }
}

bool ChangesSchema(std::string_view sql) {
  size_t i = sql.find_first_not_of(" \t\r\n(");
  if (i == std::string_view::npos) return false;
  // Every statement passes here: no allocation, no locale.
  char letters[6];
  size_t n = 0;
  for (; i < sql.size() && n < sizeof letters; ++i) {
    const char lower = static_cast<char>(sql[i] | 0x20);
    if (lower < 'a' || lower > 'z') break;
    letters[n++] = lower;
  }
  const std::string_view word(letters, n);
  return word == "create" || word == "alter" || word == "drop";
}

std::string QuoteIdentifier(std::u16string_view name) {
  std::string utf8 = automation::ToUtf8(name);
  std::string out;
  out.reserve(utf8.size() + 2);
  out += '"';
  for (size_t at = 0;;) {
    size_t quote = utf8.find('"', at);
    if (quote == std::string::npos) {
      out.append(utf8, at);
      break;
    }
    out.append(utf8, at, quote + 1 - at);
    out += '"';
    at = quote + 1;
  }
  out += '"';
  return out;
}

std::string QualifiedTableName(const Column& column) {
  std::string table = QuoteIdentifier(column.base_table);
  if (column.base_schema.empty()) return table;
  return QuoteIdentifier(column.base_schema) + "." + table;
}

}  // namespace data::internal
