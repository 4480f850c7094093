/*
 * Holds a table or query result as rows with a current position, and lets callers move over them,
 * edit them and write the edits back through a connection. Opening ends in Enter, which switches
 * between the closed, open, editing and adding phases and resets position and pending edits
 * whenever the recordset opens or closes. A table on a server cursor is only described at first
 * and is fetched by EnsureLoaded when needed; other results arrive at once, often undecoded, and
 * are decoded row by row. SetValue and AddNew record changed rows in pending_, and Update, which
 * moving and closing also run for an unfinished edit, passes them to WritePending.
 */
#include "data/Recordset.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "automation/conversion/Convert.h"
#include "automation/hosting/MayBlock.h"
#include "automation/hosting/MemberTable.h"
#include "automation/values/Unicode.h"
#include "data/Command.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Field.h"
#include "data/Fields.h"
#include "data/ShapeCommand.h"
#include "data/internal/Access.h"
#include "data/internal/RowWriter.h"
#include "data/internal/Values.h"

namespace data {

using automation::ObjectRef;
using automation::Variant;
using automation::VarType;
using internal::Column;

namespace {

// A bare table name: letters, digits, "_", "$" and "." (schema.table).
bool IsTableName(std::u16string_view s) {
  // The text is later joined unquoted into a SELECT, so a space, quote or semicolon rules it out
  // as a name. Thus dbo.Orders passes, while "SELECT 1" and 2nd do not.
  if (s.empty() || (s[0] >= u'0' && s[0] <= u'9')) return false;
  for (char16_t c : s) {
    bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
              c == u'_' || c == u'$' || c == u'.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Fields and FieldAt call shared_from_this, which throws unless a shared_ptr already owns the
// object, so recordsets have to be made this way and not on the stack.
std::shared_ptr<Recordset> Recordset::Create() { return std::make_shared<Recordset>(); }

// From here on columns_ is never null, which is why the other methods follow it without a check.
Recordset::Recordset() { HoldColumns(nullptr); }
Recordset::~Recordset() = default;

void Recordset::HoldColumns(std::shared_ptr<const std::vector<Column>> columns) {
  // One empty list for every recordset without columns.
  static const auto none = std::make_shared<const std::vector<Column>>();
  if (!columns) columns = none;
  columns_ = std::move(columns);
  // The name index holds positions in the old list. FindField builds a new one when a name is next
  // looked up.
  names_.reset();
}

// Takes over the index that the list already has, which saves building one for each recordset. The
// call below resets names_, so the index has to be set after it.
void Recordset::HoldColumns(const internal::Columns& columns) {
  HoldColumns(columns.Share());
  names_ = columns.Names();
}

// ---- properties ----

Variant Recordset::ActiveConnection() {
  CheckThread();
  return Variant(ObjectRef(connection_));
}

void Recordset::SetActiveConnection(const Variant& value) {
  CheckThread();
  const Variant& v = value.Deref();
  if (v.IsObject()) {
    const ObjectRef& ref = *v.object();
    if (!ref) {
      if (phase_ != Phase::Closed) EnsureLoaded();  // the rows must outlive the connection
      connection_.reset();
      return;
    }
    auto connection = std::dynamic_pointer_cast<Connection>(ref);
    if (!connection)
      Raise(kBadArgument, u"ActiveConnection must be a Connection, a data source text or Nothing");
    if (connection->State() != adStateOpen) Raise(kObjectClosed, u"The connection is not open");
    // Assigned only after both checks, so a refused value leaves the earlier connection in place.
    connection_ = std::move(connection);
    return;
  }
  if (v.IsNull() || v.IsEmpty() || v.IsMissing()) {
    if (phase_ != Phase::Closed) EnsureLoaded();
    connection_.reset();
    return;
  }
  // Any other value is taken as the text of a data source. The new connection is stored only once
  // Open has succeeded, so a failure keeps the old one.
  auto connection = Connection::Create();
  connection->Open(automation::ToString(v));
  connection_ = std::move(connection);
}

int32_t Recordset::CursorLocation() {
  CheckThread();
  return cursor_location_;
}

// The location decides in OpenOn whether a table is fetched at once or only described, so it has
// to be settled before opening.
void Recordset::SetCursorLocation(int32_t location) {
  CheckThread();
  if (location != adUseServer && location != adUseClient)
    Raise(kBadArgument, u"CursorLocation must be 2 (server) or 3 (client)");
  if (phase_ != Phase::Closed)
    Raise(kObjectOpen, u"CursorLocation cannot be changed while the recordset is open");
  cursor_location_ = location;
}

int32_t Recordset::CursorType() {
  CheckThread();
  return cursor_type_;
}

void Recordset::SetCursorType(int32_t type) {
  CheckThread();
  if (type < adOpenForwardOnly || type > adOpenStatic)
    Raise(kBadArgument, u"CursorType must be 0 to 3");
  if (phase_ != Phase::Closed)
    Raise(kObjectOpen, u"CursorType cannot be changed while the recordset is open");
  cursor_type_ = type;
}

int32_t Recordset::LockType() {
  CheckThread();
  return lock_type_;
}

void Recordset::SetLockType(int32_t type) {
  CheckThread();
  if (type < adLockReadOnly || type > adLockBatchOptimistic)
    Raise(kBadArgument, u"LockType must be 1 to 4");
  if (phase_ != Phase::Closed)
    Raise(kObjectOpen, u"LockType cannot be changed while the recordset is open");
  lock_type_ = type;
}

std::u16string Recordset::Source() {
  CheckThread();
  return source_;
}

void Recordset::SetSource(const std::u16string& source) {
  CheckThread();
  if (phase_ != Phase::Closed)
    Raise(kObjectOpen, u"Source cannot be changed while the recordset is open");
  source_ = source;
}

int32_t Recordset::State() {
  CheckThread();
  // An edit in progress counts as open here; the finer phases are not reported.
  return phase_ == Phase::Closed ? adStateClosed : adStateOpen;
}

// ---- opening and closing ----

void Recordset::Open(const Variant& source, const Variant& active_connection, int32_t cursor_type,
                     int32_t lock_type, int32_t options) {
  CheckThread();
  if (phase_ != Phase::Closed) Raise(kObjectOpen, u"The recordset is already open");
  // A value of -1 means not given and keeps the property as it was set earlier. Both setters
  // accept changes only while closed, so they run before the phase changes; what they set stays
  // even if the open fails later.
  if (cursor_type != -1) SetCursorType(cursor_type);
  if (lock_type != -1) SetLockType(lock_type);
  const Variant& s = source.Deref();
  if (!s.IsMissing() && !s.IsEmpty() && !s.IsNull()) {
    if (s.IsObject()) {
      auto command = std::dynamic_pointer_cast<Command>(*s.object());
      if (!command) Raise(kBadArgument, u"The source of Open must be a text or a Command");
      // A Command runs on its own connection, whatever ActiveConnection says.
      command->OpenInto(*this, Variant::Missing(), options);
      return;
    }
    source_ = automation::ToString(s);
  }
  // A missing argument keeps the connection set before, whereas Null, Empty or Nothing takes it
  // away.
  if (!active_connection.Deref().IsMissing()) SetActiveConnection(active_connection);
  if (source_.empty()) {
    // With no source, the one thing that can be opened is a set of fields made by AppendField,
    // with no connection. It starts with no rows, which AddNew then supplies.
    if (connection_ || columns().empty())
      Raise(kBadArgument, u"Open needs a source, or fields appended for a free-standing recordset");
    rows_.clear();
    Enter(Phase::Open);
    return;
  }
  if (!connection_)
    Raise(kObjectClosed,
          u"The recordset has no open connection to run " + QuotedForMessage(source_));
  OpenOn(connection_, source_, options);
}

// Returns -1 when the recordset was opened, and the number of affected records when the command
// gave no columns; in that case the recordset stays closed.
int64_t Recordset::OpenOn(std::shared_ptr<Connection> connection, const std::u16string& command,
                          int32_t options, std::span<const Variant> params) {
  CheckThread();
  if (phase_ != Phase::Closed) Raise(kObjectOpen, u"The recordset is already open");
  // Read before the next line moves the pointer away. The reference stays usable because
  // connection_ then keeps the connection alive.
  internal::PhysicalConnection& physical = internal::ConnectionAccess::Physical(*connection);
  connection_ = std::move(connection);
  source_ = command;
  // A shape command with parameters does not take this path and is run as an ordinary command.
  if (internal::ConnectionAccess::IsShape(*connection_) && IsShapeCommand(command) &&
      params.empty()) {
    OpenShape(physical, command);
    return -1;
  }
  // A text that could be a name is a table only when the engine knows one by
  // that name: VACUUM and a mistyped SELEC are statements.
  bool named = params.empty() && IsTableName(command);
  // With options left at -1, Orders opens as a table if the engine knows it, and any other word
  // runs as a statement. The engine is asked only when the text could be a name and has no
  // parameters, so ordinary SQL costs no extra lookup.
  bool table = options == adCmdTable || options == adCmdTableDirect ||
               ((options == -1 || options == adCmdUnknown) && named && physical.HasTable(command));
  if (table && !named) Raise(kBadArgument, QuotedForMessage(command) + u" is not a table name");
  // Only the columns are read here. With loaded_ false, the first call that needs the rows makes
  // EnsureLoaded fetch them from table_.
  if (table && cursor_location_ == adUseServer) {
    HoldColumns(physical.Describe(command));
    table_ = command;
    loaded_ = false;
    rows_.clear();
  } else {
    internal::Result result;
    try {
      result = table ? physical.Execute(automation::ToUtf8(u"SELECT * FROM " + command), {}, true,
                                        internal::RowForm::kUndecoded)
                     : physical.ExecuteCommand(automation::ToUtf8(command), params,
                                               internal::RowForm::kUndecoded);
    } catch (const automation::Error& e) {
      // Only a failed statement that looked like a bare name gets the longer message, as a
      // mistyped table name would. Other errors pass through unchanged.
      if (table || !named || e.number() != kStatementFailed) throw;
      Raise(kStatementFailed,
            e.description() + u" (and " + QuotedForMessage(command) + u" names no table or view)");
    }
    // A command without columns, such as an UPDATE, gives nothing to open. The connection and
    // source set above remain.
    if (result.columns.empty()) return result.records_affected;
    HoldColumns(result.columns);
    HoldRows(std::move(result.rows), std::move(result.undecoded));
    loaded_ = true;
  }
  // These columns came from the engine, so Close may drop them, unlike those made by AppendField.
  appended_ = false;
  Enter(Phase::Open);
  return -1;
}

// Opens on rows that are already at hand, with no command run. The recordset must be closed before
// this, since Enter resets the position and starts a new generation only on the change from closed
// to open.
void Recordset::OpenWithRows(const internal::Columns& columns, std::vector<internal::Row> rows,
                             std::shared_ptr<const internal::UndecodedRows> undecoded) {
  HoldColumns(columns);
  HoldRows(std::move(rows), std::move(undecoded));
  cursor_location_ = adUseClient;
  cursor_type_ = adOpenStatic;
  appended_ = false;
  loaded_ = true;
  Enter(Phase::Open);
}

void Recordset::Close() {
  CheckThread();
  CheckOpen();
  // An edit in progress is confirmed, as moving off the row would; if that
  // fails the recordset stays open with the edit, so nothing goes unnoticed.
  FinishEdit();
  // Passing no undecoded rows also releases this recordset's hold on the engine's result.
  HoldRows({}, nullptr);
  // Appended fields outlive closing, so a free-standing recordset can be opened again with the
  // same fields but without its rows.
  if (!appended_) HoldColumns(nullptr);
  // Nothing is left to fetch. A free-standing recordset opened next would otherwise run a query
  // for a table it does not have.
  loaded_ = true;
  Enter(Phase::Closed);
}

// Every change of phase goes through here. Going between open, editing and adding keeps the
// position and the pending rows; only crossing to or from closed resets them, so AddNew can set
// its position before calling this.
void Recordset::Enter(Phase next) {
  const bool opens_or_closes = (phase_ == Phase::Closed) != (next == Phase::Closed);
  if (next == Phase::Editing) {
    // CancelUpdate goes back to here, which keeps a change confirmed earlier
    // (and still pending) or a row added earlier.
    before_edit_ = RowAt(position_).values;
    before_edit_status_ = rows_[position_].status;
  } else {
    before_edit_.clear();
  }
  phase_ = next;
  if (opens_or_closes) {
    // No current edit, on the first row, and a new generation for the Field
    // objects handed out.
    position_ = 0;
    before_first_ = false;
    pending_.clear();
    // FieldAt compares this number with the one its table was filled under and, if they differ,
    // matches the Field objects to the columns again.
    ++generation_;
  }
}

void Recordset::CheckOpen() {
  if (phase_ == Phase::Closed) Raise(kObjectClosed, u"The recordset is closed");
}

void Recordset::EnsureLoaded() {
  if (loaded_) return;
  // EOF, RecordCount and a field's Value are InMemory: their first read of
  // a server-side table lets the caller's own lock go while it queries.
  const automation::MayBlock waiting;
  internal::PhysicalConnection& physical = internal::ConnectionAccess::Physical(*connection_);
  internal::Result result = physical.Execute(automation::ToUtf8(u"SELECT * FROM " + table_), {},
                                             true, internal::RowForm::kUndecoded);
  // A row being added stays; rows already inserted come back with the rest.
  std::vector<RowEntry> pending;
  // Eof, Bof and RecordCount come here without finishing an edit, so a row may still be in the
  // making. It has to be moved out now, because HoldRows clears rows_.
  if (phase_ == Phase::Adding && position_ < rows_.size())
    pending.push_back(std::move(rows_[position_]));
  // This refers to the list now held and must not be used after HoldColumns replaces it below.
  const std::vector<Column>& described = columns();
  if (result.columns.size() != described.size()) {
    // The table changed since it was described: its columns now win, and a
    // row being added keeps the values of the columns that remain.
    for (RowEntry& p : pending) {
      // Values follow their column by name. If ID, Name, Note has become Name, ID, the row 1, a, b
      // turns into a, 1; a column that is new to the table stays Empty, meaning not assigned.
      internal::Row values(result.columns.size());
      for (size_t i = 0; i < result.columns.size(); ++i)
        for (size_t old = 0; old < described.size(); ++old)
          if (automation::EqualsIgnoreCaseAscii(described[old].name, result.columns[i].name))
            values[i] = p.values[old];
      p.values = std::move(values);
      // Old values laid out for the former columns would no longer match by position.
      p.original.clear();
    }
    HoldColumns(result.columns);
    ++generation_;  // Field objects find their column again by name
  }
  // The values stay as the engine read them, as any SELECT gives them.
  HoldRows(std::move(result.rows), std::move(result.undecoded));
  // The kept row goes behind the fetched ones. With three rows fetched it lands at position 3, and
  // both position_ and pending_ have to name that place instead of its old one.
  position_ = pending.empty() ? 0 : rows_.size();
  pending_.clear();
  for (auto& p : pending) {
    if (p.status != RowStatus::Unchanged) pending_.push_back(rows_.size());
    rows_.push_back(std::move(p));
  }
  loaded_ = true;
}

// ---- navigation ----

bool Recordset::Eof() {
  CheckThread();
  CheckOpen();
  EnsureLoaded();
  // Being before the first row is not EOF as long as there are rows; an empty recordset is at EOF
  // and BOF together.
  return rows_.empty() || position_ >= rows_.size();
}

bool Recordset::Bof() {
  CheckThread();
  CheckOpen();
  EnsureLoaded();
  // The position is unsigned and cannot go below zero, so a flag marks the place before the first
  // row while position_ stays 0.
  return rows_.empty() || before_first_;
}

int32_t Recordset::RecordCount() {
  CheckThread();
  CheckOpen();
  EnsureLoaded();
  return static_cast<int32_t>(rows_.size());
}

void Recordset::MoveFirst() {
  CheckThread();
  CheckOpen();
  // Runs before the fetch, so that a row being added is written first and then comes back with the
  // rest of the table. If writing fails, the error leaves the position where it was.
  FinishEdit();
  EnsureLoaded();
  position_ = 0;
  before_first_ = false;
}

// Copies rows from the current one onwards into an array of fields by rows and leaves the position
// after the last one copied, so repeated calls read on in blocks. An undecoded row is decoded into
// the array only, not into rows_.
Variant Recordset::GetRows(int32_t rows, const Variant& start, const Variant& fields) {
  CheckThread();
  CheckOpen();
  FinishEdit();
  EnsureLoaded();
  if (rows < adGetRowsRest) Raise(kBadArgument, u"GetRows: the count of rows cannot be negative");
  const Variant& s = start.Deref();
  if (!s.IsMissing()) {
    int32_t bookmark = automation::ToLong(s);
    if (bookmark == adBookmarkFirst) {
      position_ = 0;
      before_first_ = false;
    } else if (bookmark == adBookmarkLast) {
      // With no rows the position stays 0, and the check below then reports that there is no
      // current row.
      position_ = rows_.empty() ? 0 : rows_.size() - 1;
      before_first_ = false;
    } else if (bookmark != adBookmarkCurrent) {
      Raise(kBadArgument, u"GetRows: Start must be 0 (current), 1 (first) or 2 (last)");
    }
  }
  if (before_first_ || position_ >= rows_.size())
    Raise(kNoCurrentRow, u"There is no current row: BOF or EOF is true");
  // Every field unless some are named (the usual call names none).
  std::vector<size_t> columns;
  const Variant& f = fields.Deref();
  const bool all = f.IsMissing();
  if (f.IsArray()) {
    for (const Variant& name : f.array()->elements()) columns.push_back(FieldIndex(name));
  } else if (!all) {
    columns.push_back(FieldIndex(f));
  }
  // An empty array of names gives a width of 0, which differs from a missing argument, where all
  // fields are meant.
  const size_t width = all ? columns_->size() : columns.size();
  size_t left = rows_.size() - position_;
  // Asking for more rows than remain is no error: with 10 rows, position 7 and 5 wanted, 3 are
  // returned.
  size_t count = rows == adGetRowsRest ? left : std::min(left, static_cast<size_t>(rows));
  // The field is the first dimension and runs fastest in the flat element list. With 2 fields, the
  // values of the second row returned are elements 2 and 3, which is the order the loops below
  // fill.
  automation::SafeArray array({{0, static_cast<int32_t>(width)}, {0, static_cast<int32_t>(count)}});
  std::vector<Variant>& out = array.elements();
  // Values of rows already decoded are copied into place. While rows not
  // decoded yet remain, every value is appended instead, so that those
  // rows' values are built where they stay, with no row between; the
  // recordset's rows stay as they are.
  const bool appending = undecoded_ != nullptr;
  // The array was made at full size, so its elements are dropped first. Each row then has to
  // append exactly width values, or the list would no longer fit the bounds.
  if (appending) out.clear();
  // One named constant lets the choice below refer to either value without copying it.
  const Variant null(automation::Null);
  size_t at = 0;
  for (size_t r = position_; r < position_ + count; ++r) {
    if (!rows_[r].decoded) {
      // With a width of 0 the empty list would be read as all columns and add values the array has
      // no room for.
      if (width > 0) undecoded_->AppendRow(r, columns, out);  // no columns there means all
      continue;
    }
    const internal::Row& values = rows_[r].values;
    for (size_t k = 0; k < width; ++k) {
      const Variant& v = values[all ? k : columns[k]];
      const Variant& value = v.IsEmpty() ? null : v;
      if (appending) {
        out.push_back(value);
      } else {
        out[at++] = value;
      }
    }
  }
  position_ += count;
  return Variant(std::move(array));
}

void Recordset::MoveLast() {
  CheckThread();
  CheckOpen();
  FinishEdit();
  EnsureLoaded();
  position_ = rows_.empty() ? 0 : rows_.size() - 1;
  before_first_ = false;
}

// From before the first row this only clears the flag and so lands on row 0. From the last row it
// goes to EOF, one past the end, and a further call raises.
void Recordset::MoveNext() {
  CheckThread();
  CheckOpen();
  FinishEdit();
  EnsureLoaded();
  if (rows_.empty() || position_ >= rows_.size())
    Raise(kNoCurrentRow, u"MoveNext: the recordset is at EOF");
  if (before_first_) {
    before_first_ = false;
  } else {
    ++position_;
  }
}

// From EOF this steps back to the last row, since EOF is the position just past it. From row 0 it
// sets the flag and leaves the position alone.
void Recordset::MovePrevious() {
  CheckThread();
  CheckOpen();
  FinishEdit();
  EnsureLoaded();
  if (rows_.empty() || before_first_)
    Raise(kNoCurrentRow, u"MovePrevious: the recordset is at BOF");
  if (position_ == 0) {
    before_first_ = true;
  } else {
    --position_;
  }
}

// ---- fields ----

std::shared_ptr<Fields> Recordset::Fields() {
  CheckThread();
  if (!fields_) fields_ = std::make_unique<data::Fields>(*this);
  // The pointer refers to the Fields object but shares ownership of the recordset, so a caller
  // that holds only the fields keeps the recordset alive.
  return {shared_from_this(), fields_.get()};
}

// Kept below the allocator's small-block bound (about 1 KiB), past which
// every allocation first sweeps its lists of freed small blocks.
struct Recordset::FieldChunk {
  static constexpr size_t kFields = 8;
  // The slots are optional so that a chunk can be made before its fields are. Chunks are held by
  // pointer, so a Field keeps its address when field_chunks_ grows; field_at_ and the pointers
  // given to callers depend on that.
  std::array<std::optional<Field>, kFields> fields;
};

// Number 10 is slot 2 of chunk 1. The number must be below field_count_, as later slots are still
// empty.
Field& Recordset::FieldObject(size_t number) {
  return *field_chunks_[number / FieldChunk::kFields]->fields[number % FieldChunk::kFields];
}

// Gives the same Field object for a column each time it is asked within one opening. The index is
// not checked here, so the caller must pass one that lies within the columns.
std::shared_ptr<Field> Recordset::FieldAt(size_t index) {
  const std::vector<Column>& columns = *columns_;
  // AppendField changes the list without a new generation, so the number of columns is compared as
  // well.
  if (field_at_generation_ != generation_ || field_at_.size() != columns.size()) {
    field_at_.assign(columns.size(), nullptr);
    field_at_generation_ = generation_;
    fields_placed_ = 0;
  }
  Field*& slot = field_at_[index];
  if (!slot) {
    ++fields_placed_;
    // More objects than fields placed in this opening: one of them may be for
    // a column of the same name from an earlier opening.
    if (field_count_ >= fields_placed_) {
      for (size_t i = 0; i < field_count_; ++i) {
        Field& field = FieldObject(i);
        // An object already placed is passed over, so two columns with the same name get two Field
        // objects. A free one is pointed at the new column, and a script that kept it from an
        // earlier opening can go on using it.
        if (field.name() == columns[index].name &&
            std::find(field_at_.begin(), field_at_.end(), &field) == field_at_.end()) {
          slot = &field;
          slot->columns_ = columns_;
          slot->index_ = index;
          slot->generation_ = generation_;
          break;
        }
      }
    }
    if (!slot) {
      // Every eighth object starts a new chunk, so back() below is the chunk with the next free
      // slot.
      if (field_count_ % FieldChunk::kFields == 0)
        field_chunks_.push_back(std::make_unique<FieldChunk>());
      std::optional<Field>& made =
          field_chunks_.back()->fields[field_count_++ % FieldChunk::kFields];
      slot = &made.emplace(*this, columns_, index, generation_);
    }
  }
  return {shared_from_this(), slot};
}

ObjectRef Recordset::FieldsForScript(const Variant& index) {
  std::shared_ptr<data::Fields> fields = Fields();
  if (index.Deref().IsMissing()) return fields;
  return fields->Item(index);
}

size_t Recordset::FieldCount() {
  CheckThread();
  return columns().size();
}

void Recordset::CheckFieldsKnown() {
  // Appended fields exist before the recordset opens; others only while open.
  if (phase_ == Phase::Closed && !appended_)
    Raise(kObjectClosed, u"The recordset is closed: it has no fields");
}

const Column& Recordset::ColumnAt(size_t index) {
  CheckThread();
  CheckFieldsKnown();
  if (index >= columns().size())
    Raise(kFieldNotFound,
          u"No field at position " + automation::ToString(static_cast<int32_t>(index)));
  return columns()[index];
}

size_t Recordset::FieldIndex(const Variant& key) {
  CheckThread();
  CheckFieldsKnown();
  const Variant& k = key.Deref();
  // Only a text is looked up by name, so the text "0" means a field called 0, whereas the number 0
  // means the first field.
  if (const auto* name = k.get_if<std::u16string>()) {
    if (std::optional<size_t> i = FindField(*name)) return *i;
    Raise(kFieldNotFound, u"The recordset has no field named " + QuotedForMessage(*name));
  }
  int32_t i = automation::ToLong(k);
  if (i < 0 || static_cast<size_t>(i) >= columns().size())
    Raise(kFieldNotFound,
          u"The recordset has no field at position " + automation::ToString(Variant(i)));
  return static_cast<size_t>(i);
}

std::optional<size_t> Recordset::FindField(std::u16string_view name) {
  CheckThread();
  CheckFieldsKnown();
  // Built on the first lookup and kept until HoldColumns changes the list; the index and the list
  // passed to Find have to belong together.
  if (!names_) names_ = std::make_shared<const internal::ColumnNames>(columns());
  return names_->Find(columns(), name);
}

Recordset::RowEntry& Recordset::CurrentRow() {
  CheckOpen();
  // After AddNew on a table not yet fetched, rows_ already holds the new row, so it can be edited
  // without running the query.
  if (rows_.empty() && !loaded_) EnsureLoaded();
  if (before_first_ || position_ >= rows_.size())
    Raise(kNoCurrentRow, u"There is no current row: BOF or EOF is true");
  return RowAt(position_);
}

// Must be called once at most for a row and only while undecoded_ is set. Row n here is row n of
// the engine's result, so rows must not be removed or reordered ahead of undecoded ones; added
// rows go at the end, which keeps the numbers equal.
void Recordset::DecodeRow(size_t position) {
  // Decoded aside, so that a value that cannot be decoded leaves the row as
  // it was.
  internal::Row values;
  values.reserve(columns().size());
  undecoded_->AppendRow(position, {}, values);
  RowEntry& row = rows_[position];
  row.values = std::move(values);
  row.decoded = true;
  if (--undecoded_left_ == 0) undecoded_.reset();  // the engine's result is no longer needed
}

void Recordset::HoldRows(std::vector<internal::Row> rows,
                         std::shared_ptr<const internal::UndecodedRows> undecoded) {
  rows_.clear();
  undecoded_left_ = undecoded ? undecoded->size() : 0;
  // An undecoded result without rows is treated as none, and then the decoded rows passed in are
  // used. Otherwise rows is ignored and empty entries stand in until DecodeRow fills them.
  undecoded_ = undecoded_left_ > 0 ? std::move(undecoded) : nullptr;
  if (undecoded_) {
    rows_.resize(undecoded_left_);
    for (RowEntry& row : rows_) row.decoded = false;
    return;
  }
  rows_.reserve(rows.size());
  for (auto& r : rows) rows_.push_back(RowEntry{std::move(r), {}, RowStatus::Unchanged});
}

Variant Recordset::GetValue(size_t column) {
  CheckThread();
  RowEntry& row = CurrentRow();
  const Variant& v = row.values[CheckedColumn(column)];
  // Empty marks a field that was never assigned; callers get Null for it.
  if (v.IsEmpty()) return automation::Null;
  return v;
}

Variant Recordset::GetOriginalValue(size_t column) {
  CheckThread();
  RowEntry& row = CurrentRow();
  column = CheckedColumn(column);
  // The old values are kept only from the first change on. Until then the current values are the
  // original ones.
  const Variant& v = row.original.empty() ? row.values[column] : row.original[column];
  if (v.IsEmpty()) return automation::Null;
  return v;
}

size_t Recordset::CheckedColumn(size_t column) {
  if (column >= columns().size())
    Raise(kFieldNotFound,
          u"The recordset has no field at position " +
              automation::ToString(Variant(static_cast<int32_t>(column))) + u" (it has " +
              automation::ToString(Variant(static_cast<int32_t>(columns().size()))) + u")");
  return column;
}

void Recordset::CheckUpdatable() {
  if (lock_type_ == adLockReadOnly)
    Raise(kNotUpdatable, u"The recordset is read-only (LockType 1)");
}

void Recordset::SetValue(size_t column, const Variant& value) {
  // Reached through Field and AssignFields, which check the thread.
  CheckOpen();
  CheckUpdatable();
  RowEntry& row = CurrentRow();
  const Column& c = columns()[CheckedColumn(column)];
  if (c.type == adChapter && !appended_)
    Raise(kNotUpdatable, u"The field " + QuotedForMessage(c.name) + u" cannot be changed");
  // Converted before anything is changed, so a value that does not fit the field's type starts no
  // edit and leaves the row alone.
  Variant converted = internal::ConvertForField(value, c.type);
  // Enter copies the row for CancelUpdate, so it has to run before the new value is stored.
  if (phase_ == Phase::Open) Enter(Phase::Editing);
  // Only the first change saves the old values and lists the row, so a second edit before writing
  // keeps the values first read. A position is in pending_ exactly when its row is not Unchanged,
  // and never twice.
  if (row.status == RowStatus::Unchanged) {
    row.original = row.values;
    row.status = RowStatus::Modified;
    pending_.push_back(position_);
  }
  row.values[column] = std::move(converted);
}

void Recordset::AppendField(const std::u16string& name, int32_t type, int32_t defined_size,
                            int32_t attributes) {
  CheckThread();
  if (phase_ != Phase::Closed)
    Raise(kObjectOpen, u"Fields can be appended only while the recordset is closed");
  if (!internal::FieldVarType(type))
    Raise(kBadArgument, u"The data type " + automation::ToString(Variant(type)) + u" of field " +
                            QuotedForMessage(name) + u" is unknown");
  if (name.empty()) Raise(kBadArgument, u"A field needs a name");
  // Columns left from anything but AppendField are dropped, so the first appended field starts a
  // new list.
  if (!appended_) HoldColumns(nullptr);
  for (const Column& c : columns())
    if (automation::EqualsIgnoreCaseAscii(c.name, name))
      Raise(kBadArgument, u"The recordset already has a field named " + QuotedForMessage(name));
  Column c;
  c.name = name;
  c.type = type;
  // A size of zero or less means not given, and the type's own size is used.
  c.defined_size = defined_size > 0 ? defined_size : internal::FixedSizeOf(type);
  c.attributes = attributes == adFldUnspecified ? 0 : attributes;
  // Never changed in place: another recordset may share the list.
  auto appended = std::make_shared<std::vector<Column>>(columns());
  appended->push_back(std::move(c));
  HoldColumns(std::move(appended));
  appended_ = true;
}

// ---- editing ----

void Recordset::AssignFields(const Variant& field_list, const Variant& values) {
  const Variant& f = field_list.Deref();
  if (f.IsMissing()) return;
  if (const automation::SafeArray* names = f.array()) {
    const automation::SafeArray* vals = values.Deref().array();
    if (!vals || vals->elements().size() != names->elements().size())
      Raise(kBadArgument, u"The field list and the value list differ in length");
    // The fields are set one after another. If one is refused, those before it keep their new
    // values until CancelUpdate.
    for (size_t i = 0; i < names->elements().size(); ++i)
      SetValue(FieldIndex(names->elements()[i]), vals->elements()[i]);
  } else {
    SetValue(FieldIndex(f), values);
  }
}

void Recordset::AddNew(const Variant& field_list, const Variant& values) {
  CheckThread();
  CheckOpen();
  CheckUpdatable();
  CheckConnectionOpen();
  // The edit in progress is written before the new row exists; if that fails, no row is added.
  FinishEdit();
  RowEntry row;
  row.values.resize(columns().size());  // Empty: not assigned
  row.status = RowStatus::New;
  // A table not yet fetched stays so; the new row is appended to what is there.
  rows_.push_back(std::move(row));
  position_ = rows_.size() - 1;
  pending_.push_back(position_);
  before_first_ = false;
  Enter(Phase::Adding);
  // The row is in place before its values are set. If one is refused, the recordset stays in the
  // adding phase, and CancelUpdate removes the row.
  AssignFields(field_list, values);
}

void Recordset::CheckConnectionOpen() {
  // Without a connection edits stay pending; with a closed one they would be
  // lost, so nothing is accepted as written.
  if (connection_ && connection_->State() != adStateOpen)
    Raise(kObjectClosed,
          u"The recordset's connection is closed: nothing can be written through "
          u"it (set ActiveConnection to an open connection, or to Nothing)");
}

void Recordset::Update(const Variant& field_list, const Variant& values) {
  CheckThread();
  CheckOpen();
  CheckUpdatable();
  AssignFields(field_list, values);
  // Read after AssignFields, because assigning a value may itself have begun the edit.
  const bool editing = phase_ == Phase::Editing || phase_ == Phase::Adding;
  if (editing && (before_first_ || position_ >= rows_.size()))
    Raise(kNoCurrentRow, u"There is no current row to update");
  CheckConnectionOpen();
  // The phase changes only after a successful write, so a failed one leaves the edit open to be
  // corrected or cancelled. Without a connection the edit is confirmed and stays pending until an
  // Update with a connection writes it.
  if (connection_) WritePending();
  if (editing) Enter(Phase::Open);
}

void Recordset::FinishEdit() {
  if (phase_ == Phase::Editing || phase_ == Phase::Adding) Update();
}

void Recordset::CancelUpdate() {
  CheckThread();
  CheckOpen();
  if (phase_ == Phase::Adding) {
    rows_.erase(rows_.begin() + static_cast<ptrdiff_t>(position_));
    ForgetPending(position_, true);
    // The added row was the last one, so the position moves to the row that is last now.
    position_ = rows_.empty() ? 0 : rows_.size() - 1;
  } else if (phase_ == Phase::Editing && position_ < rows_.size()) {
    RowEntry& row = RowAt(position_);
    // Say a field was 1, was changed to 2 and confirmed without a connection, and is now being
    // changed to 3. This brings back 2 with the status Modified, so the row stays pending and its
    // original still holds 1.
    row.values = std::move(before_edit_);
    row.status = before_edit_status_;
    if (row.status == RowStatus::Unchanged) {
      row.original.clear();
      ForgetPending(position_, false);
    }
  }
  if (phase_ != Phase::Open) Enter(Phase::Open);
}

// When a row is erased, those behind it move up by one. With 2, 5 and 7 pending, erasing row 5
// leaves 2 and 6.
void Recordset::ForgetPending(size_t position, bool erased) {
  std::erase(pending_, position);
  if (erased)
    for (size_t& p : pending_)
      if (p > position) --p;
}

void Recordset::WritePending() {
  // Every row edited while disconnected goes with the current one, all or
  // none, so that none stays pending unseen; in the order of the rows.
  if (pending_.empty()) return;
  std::sort(pending_.begin(), pending_.end());
  // One row is the usual write: its edit needs no list.
  internal::RowEdit single;
  std::vector<internal::RowEdit> several(pending_.size() > 1 ? pending_.size() : 0);
  // The empty vector means exactly one row is pending, since none was ruled out above; both cases
  // then go through the same loop.
  std::span<internal::RowEdit> edits = several.empty() ? std::span(&single, 1) : std::span(several);
  for (size_t i = 0; i < pending_.size(); ++i) {
    RowEntry& row = RowAt(pending_[i]);
    // A null original marks a row to be inserted. The edits point into rows_, which must not grow
    // or shrink until Write returns.
    edits[i] = {&row.values, row.status == RowStatus::New ? nullptr : &row.original};
  }
  internal::RowWriter(internal::ConnectionAccess::Physical(*connection_), columns_).Write(edits);
  // Reached only when Write did not throw. After a failure the statuses, old values and pending_
  // are all unchanged, so the same rows can be tried again.
  for (size_t i : pending_) {
    RowEntry& row = rows_[i];
    row.original.clear();
    row.status = RowStatus::Unchanged;
  }
  pending_.clear();
}

// ---- late binding ----

const automation::ClassInfo& Recordset::Class() {
  using automation::In;
  using automation::Opt;
  using automation::PropertyGet;
  using automation::PropertyPut;
  // Both tables are built once, on the first call. The class refers to the interface by address
  // and is itself returned by reference, so both have to be static.
  static const automation::InterfaceInfo kInterface{
      u"_Recordset",
      "{e3b2745f-0879-4294-9ae2-525345bb65e9}",
      {1, 0},
      {
          PropertyGet(u"ActiveConnection", &Recordset::ActiveConnection),
          PropertyPut(u"ActiveConnection", &Recordset::SetActiveConnection, In(u"value")),
          automation::PropertyPutRef(u"ActiveConnection", &Recordset::SetActiveConnection,
                                     In(u"value")),
          automation::InMemory(PropertyGet(u"BOF", &Recordset::Bof)),
          PropertyGet(u"CursorLocation", &Recordset::CursorLocation),
          PropertyPut(u"CursorLocation", &Recordset::SetCursorLocation, In(u"value")),
          PropertyGet(u"CursorType", &Recordset::CursorType),
          PropertyPut(u"CursorType", &Recordset::SetCursorType, In(u"value")),
          automation::InMemory(PropertyGet(u"EOF", &Recordset::Eof)),
          // Fields without an index; with one, the Field (rs("Name")).
          automation::AsDefault(PropertyGet(u"Fields", &Recordset::FieldsForScript,
                                            automation::Obj(u"Fields"), {Opt(u"Index")})),
          PropertyGet(u"LockType", &Recordset::LockType),
          PropertyPut(u"LockType", &Recordset::SetLockType, In(u"value")),
          automation::InMemory(PropertyGet(u"RecordCount", &Recordset::RecordCount)),
          PropertyGet(u"Source", &Recordset::Source),
          PropertyPut(u"Source", &Recordset::SetSource, In(u"value")),
          automation::InMemory(PropertyGet(u"State", &Recordset::State)),
          automation::Sub(u"AddNew", &Recordset::AddNew, {Opt(u"FieldList"), Opt(u"Values")}),
          automation::Sub(u"CancelUpdate", &Recordset::CancelUpdate),
          automation::Sub(u"Close", &Recordset::Close),
          automation::Method(
              u"GetRows", &Recordset::GetRows,
              {Opt(u"Rows", Variant(int32_t{adGetRowsRest})), Opt(u"Start"), Opt(u"Fields")}),
          automation::Sub(u"MoveFirst", &Recordset::MoveFirst),
          automation::Sub(u"MoveLast", &Recordset::MoveLast),
          automation::Sub(u"MoveNext", &Recordset::MoveNext),
          automation::Sub(u"MovePrevious", &Recordset::MovePrevious),
          automation::Sub(
              u"Open", &Recordset::Open,
              {Opt(u"Source"), Opt(u"ActiveConnection"), Opt(u"CursorType", Variant(int32_t{-1})),
               Opt(u"LockType", Variant(int32_t{-1})), Opt(u"Options", Variant(int32_t{-1}))}),
          automation::Sub(u"Update", &Recordset::Update, {Opt(u"Fields"), Opt(u"Values")}),
      }};
  static const automation::ClassInfo kClass{
      u"Recordset", "{b99167ea-9488-495b-904b-494ecb93f9ac}", u"Data.Recordset", {&kInterface}, [] {
        return ObjectRef(Recordset::Create());
      }};
  return kClass;
}

}  // namespace data
