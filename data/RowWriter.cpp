#include "data/internal/RowWriter.h"

#include <algorithm>

#include "automation/conversion/Convert.h"
#include "automation/values/Unicode.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/internal/Values.h"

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

// True when a statement built for `built` serves `column` too: the same
// column of the same table, read and written as the same type.
bool SameTarget(const Column& built, const Column& column) {
  return built.type == column.type && built.engine_type == column.engine_type &&
         built.base_column == column.base_column && built.base_table == column.base_table &&
         built.base_schema == column.base_schema;
}

bool SameTargets(const std::vector<Column>& built, const std::vector<Column>& columns) {
  if (built.size() != columns.size()) return false;
  for (size_t c = 0; c < built.size(); ++c)
    if (!SameTarget(built[c], columns[c])) return false;
  return true;
}

bool Differs(const Row& values, const Row& original) {
  for (size_t c = 0; c < values.size(); ++c)
    if (!automation::SameValue(values[c], original[c])) return true;
  return false;
}

}  // namespace

bool RowWriter::Table::Same(const Column& other) const {
  return other.base_table == column->base_table && other.base_schema == column->base_schema;
}

RowWriter::RowWriter(PhysicalConnection& physical,
                     std::shared_ptr<const std::vector<Column>> columns)
    : physical_(physical), list_(std::move(columns)), columns_(*list_) {}

void RowWriter::Write(std::span<const RowEdit> edits) {
  size_t statements = 0;
  for (const RowEdit& e : edits)
    if (!e.original || Differs(*e.values, *e.original)) ++statements;
  // Only an amount beyond Currency (a default or a trigger can store one)
  // makes a stored row fail to read back; the statement that stored it must
  // then be undone.
  bool read_back_may_fail = std::any_of(columns_.begin(), columns_.end(),
                                        [](const Column& c) { return c.type == adCurrency; });
  WriteScope scope(physical_, statements > 1 || (statements == 1 && read_back_may_fail));
  // One row is the usual write: its outcome needs no list.
  Outcome single;
  std::vector<Outcome> several(edits.size() > 1 ? edits.size() : 0);
  std::span<Outcome> outcomes = several.empty() ? std::span(&single, 1) : std::span(several);
  for (size_t i = 0; i < edits.size(); ++i) {
    const RowEdit& e = edits[i];
    outcomes[i] = e.original ? Update(*e.values, *e.original) : Insert(*e.values);
  }
  scope.Commit();
  for (size_t i = 0; i < edits.size(); ++i) Apply(outcomes[i], *edits[i].values);
}

RowWriter::Table RowWriter::TargetOf(const std::vector<bool>& written) const {
  Table table;
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (!written[c]) continue;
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

RowWriter::Outcome RowWriter::Insert(const Row& values) {
  std::vector<bool>& assigned = physical_.writer_memory().written;
  assigned.assign(columns_.size(), false);
  for (size_t c = 0; c < columns_.size(); ++c) assigned[c] = !values[c].IsEmpty();
  Outcome outcome;
  outcome.plan = PlanFor(true, assigned);
  const WritePlan& plan = *outcome.plan;
  Result result = Run(plan, values, nullptr);
  if (plan.returned.empty() ? result.records_affected == 0 : result.rows.empty())
    Raise(kStatementFailed, u"The new row was not stored in " + TableText(columns_[plan.table]) +
                                u": a trigger or rule of the table skipped it");
  if (!plan.returned.empty()) outcome.returned = std::move(result.rows.front());
  if (plan.row_id) {
    const Column& column = columns_[*plan.row_id];
    outcome.row_id = ConvertForField(Variant(physical_.InsertedRowId()), column.type);
    physical_.ToStoredValue(column, outcome.row_id);
  }
  return outcome;
}

RowWriter::Outcome RowWriter::Update(const Row& values, const Row& original) {
  std::vector<bool>& changed = physical_.writer_memory().written;
  changed.assign(columns_.size(), false);
  bool any = false;
  for (size_t c = 0; c < columns_.size(); ++c) {
    changed[c] = !automation::SameValue(values[c], original[c]);
    any = any || changed[c];
  }
  if (!any) return {};
  Outcome outcome;
  outcome.plan = PlanFor(false, changed);
  const WritePlan& plan = *outcome.plan;
  Result result = Run(plan, values, &original);
  if (plan.returned.empty() ? result.records_affected == 0 : result.rows.empty()) {
    std::u16string key_text;
    for (size_t k : plan.key) {
      if (!key_text.empty()) key_text += u", ";
      key_text += columns_[k].name + u"=" +
                  (original[k].IsNull() ? u"Null" : automation::ToString(original[k]));
    }
    Raise(kRowChanged, u"The row of " + TableText(columns_[plan.table]) + u" with " + key_text +
                           u" was changed or deleted since it was read; nothing was written");
  }
  if (!plan.returned.empty()) outcome.returned = std::move(result.rows.front());
  return outcome;
}

Result RowWriter::Run(const WritePlan& plan, const Row& values, const Row* original) {
  const std::vector<size_t>& bound = plan.values;
  // Values side by side in the row (an INSERT of every column but its key)
  // are bound from it as they are.
  if (!original && (bound.empty() || bound.back() - bound.front() + 1 == bound.size())) {
    return physical_.Execute(plan.sql, std::span<const Variant>(values).subspan(
                                           bound.empty() ? 0 : bound.front(), bound.size()));
  }
  std::vector<Variant> params;
  params.reserve(bound.size() + (original ? plan.originals.size() : 0));
  for (size_t c : bound) params.push_back(values[c]);
  if (original)
    for (size_t c : plan.originals) params.push_back((*original)[c]);
  return physical_.Execute(plan.sql, params);
}

std::shared_ptr<const WritePlan> RowWriter::PlanFor(bool insert, const std::vector<bool>& written) {
  // Few plans per connection, and comparing them costs far less than
  // building one.
  constexpr size_t kMaxPlans = 64;
  auto& plans = physical_.writer_memory().plans;
  for (auto it = plans.rbegin(); it != plans.rend(); ++it) {
    const WritePlan& plan = **it;
    if (plan.insert == insert && plan.written == written &&
        (plan.columns == list_ || SameTargets(*plan.columns, columns_)))
      return *it;
  }
  auto plan = std::make_shared<const WritePlan>(Build(insert, written));
  // Build may look a key up, and a failed look-up forgets every plan.
  auto& kept = physical_.writer_memory().plans;
  if (kept.size() == kMaxPlans) kept.pop_front();
  kept.push_back(plan);
  return plan;
}

WritePlan RowWriter::Build(bool insert, const std::vector<bool>& written) {
  WritePlan plan;
  plan.insert = insert;
  plan.columns = list_;
  plan.written = written;
  const Table table = TargetOf(written);
  plan.table = static_cast<size_t>(table.column - columns_.data());
  // An insert needs no key: only its row id, when the key is one, saves
  // reading the key back.
  const TableKey& key = KeyOf(table);
  const bool rewrites = insert ? key.rewrites_insert : key.rewrites_update;
  const bool row_id = insert && key.row_id;
  const std::vector<size_t> key_positions =
      insert ? std::vector<size_t>() : KeyPositions(table, key);
  if (!insert) plan.key = key_positions;
  size_t bound = 0;
  std::string names;
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (!written[c]) continue;
    if (!names.empty()) names += ", ";
    plan.values.push_back(c);
    if (insert) {
      names += QuoteIdentifier(columns_[c].base_column);
    } else {
      names += QuoteIdentifier(columns_[c].base_column) + " = " + physical_.Placeholder(++bound);
    }
  }
  if (insert) {
    plan.sql = "INSERT INTO " + QualifiedTableName(*table.column);
    if (plan.values.empty()) {
      plan.sql += " DEFAULT VALUES";
    } else {
      std::string marks;
      for (size_t i = 0; i < plan.values.size(); ++i)
        marks += (i ? ", " : "") + physical_.Placeholder(++bound);
      plan.sql += " (" + names + ") VALUES (" + marks + ")";
    }
  } else {
    // Every column read from the table must still hold what was read.
    plan.sql = "UPDATE " + QualifiedTableName(*table.column) + " SET " + names + " WHERE ";
    for (size_t c = 0; c < columns_.size(); ++c) {
      if (!table.Same(columns_[c]) || columns_[c].type == adChapter) continue;
      if (!plan.originals.empty()) plan.sql += " AND ";
      plan.originals.push_back(c);
      bool is_key = std::find(key_positions.begin(), key_positions.end(), c) != key_positions.end();
      plan.sql += physical_.SameValueCondition(columns_[c], ++bound, is_key);
    }
  }
  // Read back what only the engine knows: a column an insert leaves to its
  // default, a value the engine may change, anything a trigger may change.
  // An unchanged column of an updated row holds what was read.
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (!table.Same(columns_[c]) || columns_[c].type == adChapter) continue;
    if (!rewrites && written[c] && physical_.KnowsStoredValue(columns_[c])) {
      plan.local.push_back(c);
    } else if (rewrites || written[c] || insert) {
      plan.returned.push_back(c);
    }
  }
  // The row id is the key as stored, whether it was given or not (a Null
  // given draws a new one).
  for (size_t c = 0; row_id && !rewrites && c < columns_.size(); ++c) {
    if (!table.Same(columns_[c]) ||
        !automation::EqualsIgnoreCaseAscii(columns_[c].base_column, key.columns[0]))
      continue;
    plan.row_id = c;
    std::erase(plan.returned, c);
    std::erase(plan.local, c);
  }
  for (size_t i = 0; i < plan.returned.size(); ++i)
    plan.sql +=
        (i ? ", " : " RETURNING ") + QuoteIdentifier(columns_[plan.returned[i]].base_column);
  return plan;
}

void RowWriter::Apply(Outcome& outcome, Row& row) const {
  if (!outcome.plan) return;
  const WritePlan& plan = *outcome.plan;
  for (size_t c : plan.local) {
    try {
      physical_.ToStoredValue(columns_[c], row[c]);
    } catch (...) {
      // The row is stored by now (only memory can run out here): the value
      // stays as written rather than the stored row staying pending, to be
      // stored again.
    }
  }
  for (size_t i = 0; i < plan.returned.size(); ++i)
    row[plan.returned[i]] = std::move(outcome.returned[i]);
  // The row id is the key as stored, whether it was given or not.
  if (plan.row_id) row[*plan.row_id] = std::move(outcome.row_id);
}

const TableKey& RowWriter::KeyOf(const Table& table) {
  auto& keys = physical_.writer_memory().keys;
  std::pair<std::u16string, std::u16string> name{table.column->base_schema,
                                                 table.column->base_table};
  if (auto it = keys.find(name); it != keys.end()) return it->second;
  TableKey key = physical_.PrimaryKey(*table.column);
  return physical_.writer_memory().keys.emplace(std::move(name), std::move(key)).first->second;
}

std::vector<size_t> RowWriter::KeyPositions(const Table& table, const TableKey& key) const {
  if (key.columns.empty())
    Raise(kNotUpdatable, u"The table " + TableText(*table.column) +
                             u" has no primary key to write the row back by");
  std::vector<size_t> positions;
  for (const std::u16string& k : key.columns) {
    size_t found = columns_.size();
    for (size_t c = 0; c < columns_.size(); ++c)
      if (table.Same(columns_[c]) && automation::EqualsIgnoreCaseAscii(columns_[c].base_column, k))
        found = c;
    if (found == columns_.size())
      Raise(kNotUpdatable, u"The key column " + QuotedForMessage(k) + u" of table " +
                               TableText(*table.column) + u" is not in the recordset");
    positions.push_back(found);
  }
  return positions;
}

}  // namespace data::internal
