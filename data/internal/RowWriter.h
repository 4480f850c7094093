// RowWriter stores the edited rows of a recordset in the one table they were
// read from (its schema or database included): a new row as an INSERT, a
// changed row as an UPDATE by primary key whose condition checks that every
// column read from the table still holds what was read (optimistic
// concurrency). Both return the stored row, which comes back as a SELECT of
// it would read: the generated key, defaults, and what the engine made of
// the values written. Used by Recordset::Update.
//
// All or nothing: when several rows are written, or a stored row might fail
// to read back, the writes run in a transaction of their own (a savepoint
// inside the caller's), so that an error leaves nothing stored.
//
// Works on one physical connection, on the thread that uses it; not
// synchronised.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "data/internal/Provider.h"

namespace data::internal {

struct RowEdit {
  const Row* values = nullptr;    // as edited; Empty for a field never assigned
  const Row* original = nullptr;  // as read; nullptr for a new row
};

class RowWriter {
 public:
  // `columns` are the recordset's; they and `physical` outlive the writer.
  RowWriter(PhysicalConnection& physical, const std::vector<Column>& columns);

  // Stores every edit and returns the stored rows, in order. A changed row
  // with no field changed sends nothing and comes back as it is. Raises
  // kNotUpdatable (no single table, no key, a field that is not a column),
  // kRowChanged (the row changed or went since it was read), or the
  // engine's error; then nothing was stored.
  std::vector<Row> Write(std::span<const RowEdit> edits);

 private:
  struct Table {
    const Column* column = nullptr;  // one column of it, naming the table
    bool Same(const Column& other) const;
  };

  // The one table that the fields `touched` marks write to.
  Table TargetOf(const std::vector<bool>& touched) const;
  Row Insert(const Row& values);
  Row Update(const Row& values, const Row& original);
  // `values` with the columns of `table` replaced by the stored row.
  Row Stored(const Table& table, const Row& values, const Result& result) const;
  std::vector<size_t> KeyOf(const Table& table);

  PhysicalConnection& physical_;
  const std::vector<Column>& columns_;
  // The key columns (recordset positions) of the tables written so far.
  std::vector<std::pair<Table, std::vector<size_t>>> keys_;
};

}  // namespace data::internal
