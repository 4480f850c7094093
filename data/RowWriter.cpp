#include "data/internal/RowWriter.h"

#include <algorithm>

#include "automation/Convert.h"
#include "automation/Unicode.h"
#include "data/Constants.h"
#include "data/DataError.h"

namespace data::internal {

using automation::Variant;

namespace {

// A table as descriptions name it: 'schema.table'.
std::u16string TableText(const Column& column) {
  return QuotedForMessage(column.base_schema.empty()
                              ? column.base_table
                              : column.base_schema + u"." + column.base_table);
}

// A transaction of the writer's own, or a savepoint when the caller has one
// open; rolled back unless committed.
class WriteScope {
 public:
  WriteScope(PhysicalConnection& physical, bool needed) : physical_(needed ? &physical : nullptr) {
    if (!physical_) return;
    nested_ = physical_->TransactionOpen();
    physical_->Execute(nested_ ? std::string_view("SAVEPOINT data_row_writer")
                               : physical_->BeginStatement());
  }
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;

  ~WriteScope() {
    if (!physical_ || committed_) return;
    try {
      if (nested_) {
        physical_->Execute("ROLLBACK TO SAVEPOINT data_row_writer");
        physical_->Execute("RELEASE SAVEPOINT data_row_writer");
      } else {
        physical_->Execute("ROLLBACK");
      }
    } catch (...) {
      // The error on its way out says what failed; an engine that already
      // rolled back (or a lost connection) refuses this and needs nothing.
    }
  }

  void Commit() {
    if (!physical_) return;
    physical_->Execute(nested_ ? "RELEASE SAVEPOINT data_row_writer" : "COMMIT");
    committed_ = true;
  }

 private:
  PhysicalConnection* physical_;
  bool nested_ = false;
  bool committed_ = false;
};

bool Differs(const Row& values, const Row& original) {
  for (size_t c = 0; c < values.size(); ++c)
    if (!automation::SameValue(values[c], original[c])) return true;
  return false;
}

}  // namespace

bool RowWriter::Table::Same(const Column& other) const {
  return other.base_table == column->base_table && other.base_schema == column->base_schema;
}

RowWriter::RowWriter(PhysicalConnection& physical, const std::vector<Column>& columns)
    : physical_(physical), columns_(columns) {}

std::vector<Row> RowWriter::Write(std::span<const RowEdit> edits) {
  size_t statements = 0;
  for (const RowEdit& e : edits)
    if (!e.original || Differs(*e.values, *e.original)) ++statements;
  // Only an amount beyond Currency (a default or a trigger can store one)
  // makes a stored row fail to read back; the statement that stored it must
  // then be undone.
  bool read_back_may_fail = std::any_of(columns_.begin(), columns_.end(),
                                        [](const Column& c) { return c.type == adCurrency; });
  WriteScope scope(physical_, statements > 1 || (statements == 1 && read_back_may_fail));
  std::vector<Row> stored;
  stored.reserve(edits.size());
  for (const RowEdit& e : edits)
    stored.push_back(e.original ? Update(*e.values, *e.original) : Insert(*e.values));
  scope.Commit();
  return stored;
}

RowWriter::Table RowWriter::TargetOf(const std::vector<bool>& touched) const {
  Table table;
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (!touched[c]) continue;
    const Column& column = columns_[c];
    if (column.base_table.empty())
      Raise(kNotUpdatable,
            u"The field " + QuotedForMessage(column.name) + u" is not a column of a table");
    if (!table.column) {
      table.column = &column;
    } else if (!table.Same(column)) {
      Raise(kNotUpdatable,
            u"A row can be written to one table only, and the fields changed are "
            u"columns of " +
                TableText(*table.column) + u" and " + TableText(column));
    }
  }
  if (table.column) return table;
  // A new row with nothing assigned: the recordset's one table takes it.
  for (const Column& column : columns_) {
    if (column.base_table.empty()) continue;
    if (!table.column) {
      table.column = &column;
    } else if (!table.Same(column)) {
      Raise(kNotUpdatable, u"The recordset's fields are columns of " + TableText(*table.column) +
                               u" and " + TableText(column) +
                               u": assign a field of the table "
                               u"the new row goes to");
    }
  }
  if (!table.column) Raise(kNotUpdatable, u"The recordset's fields are not columns of a table");
  return table;
}

Row RowWriter::Insert(const Row& values) {
  std::vector<bool> assigned(columns_.size());
  for (size_t c = 0; c < columns_.size(); ++c) assigned[c] = !values[c].IsEmpty();
  Table table = TargetOf(assigned);
  std::vector<Variant> params;
  std::string sql = "INSERT INTO " + QualifiedTableName(*table.column);
  std::string names, marks;
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (!assigned[c]) continue;
    if (!params.empty()) {
      names += ", ";
      marks += ", ";
    }
    params.push_back(values[c]);
    names += QuoteIdentifier(columns_[c].base_column);
    marks += physical_.Placeholder(params.size());
  }
  sql += params.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + marks + ")";
  sql += " RETURNING *";
  Result result = physical_.Execute(sql, params);
  if (result.rows.empty())
    Raise(kStatementFailed, u"The new row was not stored in " + TableText(*table.column) +
                                u": a trigger or rule of the table skipped it");
  return Stored(table, values, result);
}

Row RowWriter::Update(const Row& values, const Row& original) {
  std::vector<bool> changed(columns_.size());
  bool any = false;
  for (size_t c = 0; c < columns_.size(); ++c) {
    changed[c] = !automation::SameValue(values[c], original[c]);
    any = any || changed[c];
  }
  if (!any) return values;
  Table table = TargetOf(changed);
  const std::vector<size_t> key = KeyOf(table);
  std::vector<Variant> params;
  std::string sql = "UPDATE " + QualifiedTableName(*table.column) + " SET ";
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (!changed[c]) continue;
    if (!params.empty()) sql += ", ";
    params.push_back(values[c]);
    sql += QuoteIdentifier(columns_[c].base_column) + " = " + physical_.Placeholder(params.size());
  }
  // Every column read from the table must still hold what was read.
  sql += " WHERE ";
  bool first = true;
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (!table.Same(columns_[c]) || columns_[c].type == adChapter) continue;
    if (!first) sql += " AND ";
    first = false;
    params.push_back(original[c]);
    bool is_key = std::find(key.begin(), key.end(), c) != key.end();
    sql += physical_.SameValueCondition(columns_[c], params.size(), is_key);
  }
  sql += " RETURNING *";
  Result result = physical_.Execute(sql, params);
  if (result.rows.empty()) {
    std::u16string key_text;
    for (size_t k : key) {
      if (!key_text.empty()) key_text += u", ";
      key_text += columns_[k].name + u"=" +
                  (original[k].IsNull() ? u"Null" : automation::ToString(original[k]));
    }
    Raise(kRowChanged, u"The row of " + TableText(*table.column) + u" with " + key_text +
                           u" was changed or deleted since it was read; nothing was written");
  }
  return Stored(table, values, result);
}

Row RowWriter::Stored(const Table& table, const Row& values, const Result& result) const {
  Row row = values;
  const Row& stored = result.rows.front();
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (!table.Same(columns_[c])) continue;
    for (size_t r = 0; r < result.columns.size(); ++r) {
      const Column& returned = result.columns[r];
      const std::u16string& name =
          returned.base_column.empty() ? returned.name : returned.base_column;
      if (name == columns_[c].base_column) {
        row[c] = stored[r];
        break;
      }
    }
  }
  return row;
}

std::vector<size_t> RowWriter::KeyOf(const Table& table) {
  for (const auto& [known, key] : keys_)
    if (known.Same(*table.column)) return key;
  std::vector<std::u16string> names = physical_.PrimaryKey(*table.column);
  if (names.empty())
    Raise(kNotUpdatable, u"The table " + TableText(*table.column) +
                             u" has no primary key to write the row back by");
  std::vector<size_t> key;
  for (const std::u16string& k : names) {
    size_t found = columns_.size();
    for (size_t c = 0; c < columns_.size(); ++c)
      if (table.Same(columns_[c]) && automation::EqualsIgnoreCaseAscii(columns_[c].base_column, k))
        found = c;
    if (found == columns_.size())
      Raise(kNotUpdatable, u"The key column " + QuotedForMessage(k) + u" of table " +
                               TableText(*table.column) + u" is not in the recordset");
    key.push_back(found);
  }
  keys_.emplace_back(table, key);
  return key;
}

}  // namespace data::internal
