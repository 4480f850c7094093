#include "data/internal/Provider.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <new>

#include "automation/Convert.h"
#include "automation/Unicode.h"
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

Result PhysicalConnection::Execute(std::string_view sql,
                                   std::span<const automation::Variant> params,
                                   bool column_metadata) {
  if (sql.find('\0') != std::string_view::npos)
    Raise(kStatementFailed,
          u"The command text holds a NUL character, which would end it early; it was not run");
  if (in_transaction && !broken_ && !TransactionOpen())
    Raise(kTransactionState,
          u"The database rolled the transaction back when a statement in it failed; "
          u"RollbackTrans must end it before more statements run");
  Result result = Run(sql, params, column_metadata);
  if (in_transaction && !TransactionOpen()) in_transaction = false;
  return result;
}

Result PhysicalConnection::ExecuteCommand(std::string_view sql,
                                          std::span<const automation::Variant> params) {
  // Most texts hold no `?` at all: no need to scan them for placeholders.
  std::vector<size_t> marks;
  if (sql.find('?') != std::string_view::npos) marks = PlaceholderPositions(sql);
  if (marks.size() != params.size()) {
    auto count = [](size_t n, std::u16string_view one, std::u16string_view many) {
      return automation::ToString(automation::Variant(static_cast<int32_t>(n))) + u" " +
             std::u16string(n == 1 ? one : many);
    };
    Raise(kBadArgument,
          u"The command text holds " +
              count(marks.size(), u"parameter placeholder (?)", u"parameter placeholders (?)") +
              u" but " + count(params.size(), u"value was", u"values were") +
              u" given; it was not run");
  }
  if (marks.empty()) return Execute(sql, params);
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
  return Execute(text, params);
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

bool ChangesSchema(std::string_view sql) {
  size_t i = sql.find_first_not_of(" \t\r\n(");
  if (i == std::string_view::npos) return false;
  std::string word;
  for (; i < sql.size() && word.size() < 6 && std::isalpha(static_cast<unsigned char>(sql[i])); ++i)
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i])));
  return word == "CREATE" || word == "ALTER" || word == "DROP";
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
