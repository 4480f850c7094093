// RowWriter stores the edited rows of a recordset in the one table they were
// read from (its schema or database included): a new row as an INSERT, a
// changed row as an UPDATE by primary key whose condition checks that every
// column read from the table still holds what was read (optimistic
// concurrency). Both return the stored row, which comes back as a SELECT of
// it would read: the generated key, defaults, and what the engine made of
// the values written. Only what the provider cannot tell by itself is read
// back (RETURNING those columns, or SQLite's row id for its key). Used by
// Recordset::Update.
//
// All or nothing: when several rows are written, or a stored row might fail
// to read back, the writes run in a transaction of their own (a savepoint
// inside the caller's), so that an error leaves nothing stored.
//
// Works on one physical connection, on the thread that uses it; not
// synchronised.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data/internal/Provider.h"

namespace data::internal {

struct RowEdit {
  Row* values = nullptr;          // as edited (Empty for a field never assigned); then as stored
  const Row* original = nullptr;  // as read; nullptr for a new row
};

class RowWriter {
 public:
  // `columns` are the recordset's; they and `physical` outlive the writer.
  // The statements it builds and the keys it looks up are kept by
  // `physical` (its writer_memory) for later writers.
  RowWriter(PhysicalConnection& physical, std::shared_ptr<const std::vector<Column>> columns);

  // Stores every edit, then turns each edit's values into the row as stored.
  // A changed row with no field changed sends nothing and stays as it is.
  // Raises kNotUpdatable (no single table, no key, a field that is not a
  // column), kRowChanged (the row changed or went since it was read), or the
  // engine's error; then nothing was stored and the rows are as they were.
  void Write(std::span<const RowEdit> edits);

 private:
  struct Table {
    const Column* column = nullptr;  // one column of it, naming the table
    bool Same(const Column& other) const;
  };

  // The one table that the fields `written` marks write to.
  Table TargetOf(const std::vector<bool>& written) const;
  // What storing one row brought back, kept aside until every row is stored.
  struct Outcome {
    std::shared_ptr<const WritePlan> plan;  // nullptr: nothing was sent
    Row returned;                           // the plan's returned columns, in order
    automation::Variant row_id;             // the key as stored, when the row id fills it
  };
  Outcome Insert(const Row& values);
  Outcome Update(const Row& values, const Row& original);
  // Runs `plan` with its values from `row` (and `original`, for an UPDATE).
  Result Run(const WritePlan& plan, const Row& values, const Row* original);
  // The statement for `written`, built on first use.
  std::shared_ptr<const WritePlan> PlanFor(bool insert, const std::vector<bool>& written);
  WritePlan Build(bool insert, const std::vector<bool>& written);
  // Turns `row` (the values written) into the row as stored: the written
  // columns as the provider knows they are stored, the rest as read back.
  void Apply(Outcome& outcome, Row& row) const;
  const TableKey& KeyOf(const Table& table);
  std::vector<size_t> KeyPositions(const Table& table, const TableKey& key) const;

  PhysicalConnection& physical_;
  std::shared_ptr<const std::vector<Column>> list_;
  const std::vector<Column>& columns_;  // *list_
};

}  // namespace data::internal
