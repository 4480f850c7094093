// Recordset is a set of rows with a current position: the result of a query,
// the rows of a table, a SHAPE result (parent rows with a child-rows column),
// or a free-standing set built with Fields.Append. Scripts create it as
// "Data.Recordset".
//
// All rows are held in memory once fetched, so a recordset whose connection
// is set to Nothing stays open and readable. Rows a provider hands over
// undecoded (PostgreSQL's) are turned into values when each is first read,
// from the engine's result the recordset keeps in client memory. A recordset opened server-side on
// a table name fetches its rows only when first navigated, so that opening a
// table to add a row costs no scan. Edits are written on Update through the
// active connection (the row writer): a new row as an INSERT, a
// changed row as an UPDATE by primary key that checks the row is as it was
// read (optimistic concurrency); the row then holds what was stored, its
// generated key included. Any lock type other than read-only writes at
// Update, batch optimistic included (there is no UpdateBatch). Without a
// connection, Update keeps the change pending; the next Update with a
// connection writes every pending row, all or none. With a connection that
// was closed, AddNew and Update raise. Moving off an edited row, AddNew and
// Close confirm the edit in progress as Update does; Close of a recordset
// without a connection drops its pending rows.
//
// A Recordset lives on the thread that created it: every member refuses calls
// from other threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/hosting/Object.h"
#include "automation/values/Variant.h"

namespace data {

namespace internal {
struct Column;
class PhysicalConnection;
class RecordsetAccess;
class UndecodedRows;
}  // namespace internal
class Connection;
class Field;
class Fields;

class Recordset : public automation::Object {
 public:
  static std::shared_ptr<Recordset> Create();
  Recordset();
  ~Recordset() override;
  // The class's identity and member tables.
  static const automation::ClassInfo& Class();
  const automation::ClassInfo& class_info() const override { return Class(); }

  // The Connection in use, or Nothing.
  automation::Variant ActiveConnection();
  // A data source text (a connection of the recordset's own is opened), an
  // open Connection, or Nothing (disconnects; the rows stay readable).
  void SetActiveConnection(const automation::Variant& connection);
  int32_t CursorLocation();
  void SetCursorLocation(int32_t location);
  int32_t CursorType();
  void SetCursorType(int32_t type);
  int32_t LockType();
  void SetLockType(int32_t type);
  std::u16string Source();
  void SetSource(const std::u16string& source);

  // -1 (or Missing) keeps the properties set before. A source that is a bare
  // table name (or options adCmdTable) opens that table; any other text is a
  // statement; a Command runs with its parameters on its own connection. Without source and
  // connection, opens a free-standing recordset with the appended fields. A statement that returns
  // no rows runs and leaves the recordset closed.
  void Open(const automation::Variant& source = automation::Variant::Missing(),
            const automation::Variant& active_connection = automation::Variant::Missing(),
            int32_t cursor_type = -1, int32_t lock_type = -1, int32_t options = -1);
  void Close();

  // Appends an empty row and makes it current (an edit in progress is
  // confirmed first). The optional arguments are a field (or array of
  // fields) and its value (or array of values).
  void AddNew(const automation::Variant& field_list = automation::Variant::Missing(),
              const automation::Variant& values = automation::Variant::Missing());
  void Update(const automation::Variant& field_list = automation::Variant::Missing(),
              const automation::Variant& values = automation::Variant::Missing());
  void CancelUpdate();

  // Up to `rows` rows (adGetRowsRest: all the rest) from `start` (a
  // bookmark constant; Missing is the current row), of `fields` (a name or
  // position, an array of them, or Missing for all), as a two-dimensional
  // array indexed (field, row); the current row moves past them. Raises
  // kNoCurrentRow at BOF or EOF, as reading a field would.
  automation::Variant GetRows(int32_t rows, const automation::Variant& start,
                              const automation::Variant& fields);

  void MoveFirst();
  void MoveNext();
  void MovePrevious();
  void MoveLast();

  bool Eof();
  bool Bof();
  int32_t RecordCount();
  int32_t State();
  std::shared_ptr<data::Fields> Fields();
  // The default member for scripts: rs("Name") is rs.Fields("Name"), and
  // without an index it is rs.Fields.
  automation::ObjectRef FieldsForScript(const automation::Variant& index);

 private:
  friend class internal::RecordsetAccess;  // data/internal/Access.h

  // For Fields, Field, Connection and the shape provider, through the
  // accessor.
  int64_t OpenOn(std::shared_ptr<Connection> connection, const std::u16string& command,
                 int32_t options, std::span<const automation::Variant> params = {});
  void OpenWithRows(std::shared_ptr<const std::vector<internal::Column>> columns,
                    std::vector<std::vector<automation::Variant>> rows,
                    std::shared_ptr<const internal::UndecodedRows> undecoded = nullptr);
  size_t FieldCount();
  const internal::Column& ColumnAt(size_t index);
  // Raises kFieldNotFound, or kObjectClosed when closed (appended fields
  // excepted).
  size_t FieldIndex(const automation::Variant& name_or_position);
  std::optional<size_t> FindField(std::u16string_view name);
  std::shared_ptr<data::Field> FieldAt(size_t index);
  automation::Variant GetValue(size_t column);
  automation::Variant GetOriginalValue(size_t column);
  void SetValue(size_t column, const automation::Variant& value);
  void AppendField(const std::u16string& name, int32_t type, int32_t defined_size,
                   int32_t attributes);

  enum class RowStatus : uint8_t { Unchanged, Modified, New };
  struct RowEntry {
    std::vector<automation::Variant> values;    // empty until decoded
    std::vector<automation::Variant> original;  // as read from the database; kept once edited
    RowStatus status = RowStatus::Unchanged;
    // False for a row of undecoded_ not read yet. A row edited or added has
    // been read, so write-back only ever meets decoded rows.
    bool decoded = true;
  };
  // A recordset's phases and what moves it between them (its State
  // property is open in all but CLOSED); Enter is the one place the phase
  // changes.
  //
  //   CLOSED --- Open, OpenOn, OpenWithRows ---> OPEN --- Close ---> CLOSED
  //   OPEN ----- SetValue (a field assigned) ---> EDITING
  //   OPEN ----- AddNew (a row appended) -------> ADDING
  //   EDITING, ADDING --- Update, CancelUpdate, or moving off the row or
  //                       closing (FinishEdit) ---> OPEN
  //
  // Opening and closing put the cursor on the first row and start a new
  // generation; EDITING keeps the row as it was for CancelUpdate. Two facts
  // hold across the phases: the fields came from Fields.Append (appended_),
  // and the rows of a server-side table are not fetched yet (loaded_).
  enum class Phase : uint8_t { Closed, Open, Editing, Adding };
  void Enter(Phase next);
  void CheckOpen();
  void CheckFieldsKnown();
  size_t CheckedColumn(size_t column);
  void CheckUpdatable();
  // Raises kObjectClosed when the recordset has a connection and it is closed.
  void CheckConnectionOpen();
  RowEntry& CurrentRow();
  // The row at `position` with its values: every read of a row's values
  // comes through here, and the row is decoded on its first.
  RowEntry& RowAt(size_t position) {
    RowEntry& row = rows_[position];
    if (!row.decoded) DecodeRow(position);
    return row;
  }
  void DecodeRow(size_t position);
  // Holds `rows`, or the rows of `undecoded` to decode as they are read.
  void HoldRows(std::vector<std::vector<automation::Variant>> rows,
                std::shared_ptr<const internal::UndecodedRows> undecoded);
  void EnsureLoaded();
  void FinishEdit();
  void AssignFields(const automation::Variant& field_list, const automation::Variant& values);
  // Writes every row with changes through the connection (the row writer).
  void WritePending();
  // Drops the row at `position` from pending_ (it is Unchanged again, or gone).
  void ForgetPending(size_t position, bool erased);
  void OpenShape(internal::PhysicalConnection& physical, const std::u16string& command);

  std::shared_ptr<Connection> connection_;
  int32_t cursor_location_ = 2;  // adUseServer
  int32_t cursor_type_ = 0;      // adOpenForwardOnly
  int32_t lock_type_ = 1;        // adLockReadOnly
  std::u16string source_;
  Phase phase_ = Phase::Closed;
  bool appended_ = false;  // the fields came from Fields.Append
  bool loaded_ = true;     // false until the rows of a server-side table are fetched
  std::u16string table_;   // the table a server-side table recordset fetches
  // Shared with the statement it came from (and the other recordsets opened
  // on it), never changed in place; never null.
  std::shared_ptr<const std::vector<internal::Column>> columns_;
  const std::vector<internal::Column>& columns() const { return *columns_; }
  void HoldColumns(std::shared_ptr<const std::vector<internal::Column>> columns);
  std::vector<RowEntry> rows_;
  // Where the rows not decoded yet come from (rows_[i] is its row i); let
  // go once every row is decoded, or when the rows are replaced.
  std::shared_ptr<const internal::UndecodedRows> undecoded_;
  size_t undecoded_left_ = 0;
  // The positions of the rows not Unchanged, so that Update reaches them
  // without a scan; kept true wherever rows are added, dropped or reloaded.
  std::vector<size_t> pending_;
  size_t position_ = 0;  // rows_.size() is EOF
  bool before_first_ = false;
  // The current row as it was when the edit in progress began.
  std::vector<automation::Variant> before_edit_;
  RowStatus before_edit_status_ = RowStatus::Unchanged;
  // Counts opens, closes and changes of the columns: a Field made before
  // looks its column up again by name when it changes.
  uint64_t generation_ = 0;
  // Handed out aliased to this recordset's own ownership, so that they keep
  // it alive without a cycle. Field objects are never dropped (a caller may
  // hold one); a reopening reuses them by column name.
  std::unique_ptr<data::Fields> fields_;
  std::vector<std::unique_ptr<data::Field>> field_objects_;
  std::vector<data::Field*> field_at_;  // by column, for field_at_generation_
  uint64_t field_at_generation_ = 0;
  size_t fields_placed_ = 0;  // the entries of field_at_ set
};

}  // namespace data
