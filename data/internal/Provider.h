// The provider interface: one physical connection to an engine (SQLite or
// PostgreSQL), as the Connection and Recordset objects use it. Statements go
// in as UTF-8 text with bound parameters; results come back as columns with
// their metadata and rows of automation values, converted by the engine's
// type mapping, or rows left undecoded for a reader that converts each as it
// reaches it.
//
// A physical connection is used by one thread at a time: the pool hands it to
// one Connection, which keeps the apartment rule. Not synchronised.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/values/Variant.h"
#include "data/DataSource.h"

namespace data::internal {

struct Column {
  std::u16string name;
  int32_t type = 0;  // a field data type code (Constants.h)
  int32_t defined_size = 0;
  int32_t attributes = 0;
  // Where writes of this column go, as the engine names them; empty when the
  // column is not a plain column of a table (an expression, a free-standing
  // field).
  std::u16string base_table;
  std::u16string base_column;
  // The schema (PostgreSQL) or database (SQLite: "main", "temp" or an
  // attached name) that holds base_table, so that writes reach that table and
  // not a same-named one elsewhere.
  std::u16string base_schema;
  // The engine's own type code where a provider needs it (a PostgreSQL type
  // OID), else 0.
  uint32_t engine_type = 0;
};

// Where each name of a column list is, ignoring the case of ASCII letters
// as field look-ups do, so that finding a field by name takes no scan of the
// list. Immutable once made, so it may be shared across threads.
class ColumnNames {
 public:
  explicit ColumnNames(const std::vector<Column>& columns);
  // The position of the first column named `name` in `columns`, the list
  // this was made from.
  std::optional<size_t> Find(const std::vector<Column>& columns, std::u16string_view name) const;

 private:
  std::vector<uint32_t> hashes_;  // of each column's name
  std::vector<uint32_t> slots_;   // a column's position + 1 at its hash, 0 when free
};

// A list of columns shared rather than copied: a provider hands out the list
// it keeps for a prepared statement, and every recordset opened on it holds
// that one list, and that one index of its names. Reading never copies;
// Mutable copies a shared list first.
class Columns {
 public:
  Columns() = default;
  // Implicit, as the vector it stands for.
  Columns(std::vector<Column> columns)  // NOLINT(google-explicit-constructor)
      : list_(std::make_shared<std::vector<Column>>(std::move(columns))),
        names_(std::make_shared<const ColumnNames>(*list_)) {}

  size_t size() const { return list_ ? list_->size() : 0; }
  bool empty() const { return size() == 0; }
  const Column& operator[](size_t index) const { return (*list_)[index]; }
  const std::vector<Column>& list() const { return list_ ? *list_ : Empty(); }
  // NOLINTNEXTLINE(google-explicit-constructor)
  operator const std::vector<Column>&() const { return list(); }
  std::vector<Column>::const_iterator begin() const { return list().begin(); }
  std::vector<Column>::const_iterator end() const { return list().end(); }
  // The list itself, for a holder that only reads it.
  std::shared_ptr<const std::vector<Column>> Share() const { return list_; }
  // The index of the list's names: the one made with the list, else (a list
  // changed since) a new one.
  std::shared_ptr<const ColumnNames> Names() const {
    return names_ ? names_ : std::make_shared<const ColumnNames>(list());
  }
  // The list to change, this holder's own.
  std::vector<Column>& Mutable() {
    names_.reset();
    if (!list_) {
      list_ = std::make_shared<std::vector<Column>>();
    } else if (list_.use_count() > 1) {
      list_ = std::make_shared<std::vector<Column>>(*list_);
    }
    return *list_;
  }

 private:
  static const std::vector<Column>& Empty() {
    static const std::vector<Column> empty;
    return empty;
  }
  std::shared_ptr<std::vector<Column>> list_;
  std::shared_ptr<const ColumnNames> names_;  // of list_ as made; null once changed
};

using Row = std::vector<automation::Variant>;

// Rows an engine has sent that the provider has not yet turned into values,
// so that a reader decodes only the rows (or columns) it reaches. It holds the
// engine's result in client memory and needs nothing else, so it stays
// readable after its connection is closed, pooled again or inherited by a
// forked child. Read by one thread at a time.
class UndecodedRows {
 public:
  virtual ~UndecodedRows() = default;
  virtual size_t size() const = 0;
  // Appends the values of row `row` to `out`: of every column in order, or
  // of the columns at `columns` when some are given. Raises as decoding
  // would have at fetch time (a money value beyond Currency).
  virtual void AppendRow(size_t row, std::span<const size_t> columns, Row& out) const = 0;
};

// How a caller takes the rows of a result: decoded into `rows`, or left in
// `undecoded` where the provider can do so, for a reader that decodes each
// row as it first reads it.
enum class RowForm : uint8_t { kDecoded, kUndecoded };

struct Result {
  Columns columns;  // empty for a statement that returns no rows
  std::vector<Row> rows;
  // Set instead of `rows` when the rows were left undecoded.
  std::shared_ptr<const UndecodedRows> undecoded;
  int64_t records_affected = -1;

  // Decodes the rows left undecoded into `rows`.
  void DecodeRows();
};

// The id of the calling process: a system call only on the first use in
// each process, and right in a child however it was forked.
int CurrentProcess();

// What a row writer needs to know of the table it writes to.
struct TableKey {
  std::vector<std::u16string> columns;  // the primary key, in key order; empty: none
  // The one key column is the row id an INSERT reports (SQLite's INTEGER
  // PRIMARY KEY of a rowid table), so it needs no reading back.
  bool row_id = false;
  // A trigger, rule or view may store values other than those given on an
  // INSERT, or on an UPDATE, so every written column is read back.
  bool rewrites_insert = false;
  bool rewrites_update = false;
};

// An INSERT or UPDATE the row writer built for one set of a recordset's
// columns and the fields it writes; positions are the recordset's.
struct WritePlan {
  bool insert = false;
  // The recordset's, as they were when built (their targets count); the
  // very list again is a match without comparing.
  std::shared_ptr<const std::vector<Column>> columns;
  std::vector<bool> written;  // the fields assigned (INSERT) or changed (UPDATE)
  std::string sql;
  size_t table = 0;               // a column that names the table
  std::vector<size_t> values;     // bound from the row as edited, in order
  std::vector<size_t> originals;  // then bound from the row as read (UPDATE)
  std::vector<size_t> returned;   // the columns RETURNING gives, in order
  std::vector<size_t> local;      // written columns whose stored value the provider knows
  std::optional<size_t> row_id;   // the key column the inserted row id fills
  std::vector<size_t> key;        // the key columns (UPDATE)
};

// What the row writer has learnt through one connection: kept while the
// provider trusts what it knows of the schema, dropped with it.
struct WriterMemory {
  std::map<std::pair<std::u16string, std::u16string>, TableKey> keys;  // by (schema, table)
  std::deque<std::shared_ptr<const WritePlan>> plans;                  // the newest last
  // Not knowledge, so never forgotten: which fields the row being written
  // writes, reused from row to row (a writer in use holds it).
  std::vector<bool> written;
};

class PhysicalConnection {
 public:
  virtual ~PhysicalConnection() = default;

  virtual std::u16string_view provider() const = 0;
  // Runs one statement; raises kStatementFailed (or kConnectionLost, which
  // also marks the connection broken). Traced. Without `column_metadata` the
  // columns carry no base table or column (cheaper, for rows read back).
  // Refuses (kStatementFailed) a text holding a NUL character, which an
  // engine would cut short there; and while the engine has rolled back the
  // transaction of `in_transaction` on its own, every statement until that
  // transaction is ended (kTransactionState), so that none commits by itself.
  Result Execute(std::string_view sql, std::span<const automation::Variant> params = {},
                 bool column_metadata = true, RowForm form = RowForm::kDecoded);
  // Runs a caller's statement, whose parameters are written `?` on every
  // engine (numbered here as the engine wants them). Raises kBadArgument,
  // before anything runs, when the count of `params` is not the count of
  // placeholders: a `?` left unbound must not run as Null.
  Result ExecuteCommand(std::string_view sql, std::span<const automation::Variant> params,
                        RowForm form = RowForm::kDecoded);
  // Runs statements without parameters one after another, as Execute would
  // each (a `?` in one raises kBadArgument before any runs), and gives their
  // results in order; the first failure raises and runs none after it. An
  // engine with a server may send them all in one round trip.
  std::vector<Result> ExecuteBatch(std::span<const std::string> sqls,
                                   RowForm form = RowForm::kDecoded);
  // A caller's statement text with its `?` numbered as the engine wants
  // them, for running it several times with `count` values each (Execute).
  // Raises kBadArgument as ExecuteCommand does when the counts differ.
  std::string NumberedText(std::string_view sql, size_t count);
  // The columns of a table or view without fetching its rows; a metadata
  // look-up, not traced. A connection keeps the answer until it runs a CREATE,
  // ALTER or DROP or a statement fails, so a column added by another
  // connection shows once that connection is replaced.
  // The reference is valid until the next call on this connection.
  virtual const Columns& Describe(std::u16string_view table) = 0;
  // The primary key of the table that `column` writes to (its base_schema
  // and base_table), and what else a writer must know of it. A catalog
  // look-up, not traced.
  virtual TableKey PrimaryKey(const Column& column) = 0;
  // True when the provider can tell, without asking the engine, what a
  // value converted for `column`'s field type reads back as once stored
  // there (ToStoredValue); false where the engine may change it (a scale
  // that rounds, padding, a type it normalises).
  virtual bool KnowsStoredValue(const Column& column) const = 0;
  // Turns `value` into what it reads back as from `column`, for a column
  // KnowsStoredValue accepts: written as this provider writes it and read
  // as it reads. Does not fail for a value converted for the field's type:
  // a row writer applies it once the row is stored.
  virtual void ToStoredValue(const Column& column, automation::Variant& value) const = 0;
  // The row id of the last row this connection inserted (see TableKey).
  virtual int64_t InsertedRowId() const = 0;
  // The placeholder for the 1-based parameter `index`.
  virtual std::string Placeholder(size_t index) const = 0;
  // A condition true when `column`, read as this provider reads it, gives
  // exactly the value of parameter `index` (a value read back and bound
  // unchanged), or both are Null: a stored value held more finely than it is
  // read still matches what was read. For a `key` column (never Null) the
  // condition lets the engine find the row by its index where that is exact.
  virtual std::string SameValueCondition(const Column& column, size_t index, bool key) const = 0;
  // The statement that opens a transaction that will write.
  virtual std::string_view BeginStatement() const = 0;
  // True while the engine has a transaction open on this connection,
  // including (PostgreSQL) a failed one that waits for its ROLLBACK.
  virtual bool TransactionOpen() const = 0;
  // False when the connection can no longer be used. `probe` also looks for
  // a server that hung up, or a file that is gone, while the connection sat
  // idle (before reuse).
  virtual bool Usable(bool probe) = 0;
  // Returns the session to what a fresh connection has (settings, role,
  // temporary objects, attached databases, session locks, a caller's
  // prepared statements) before the pool hands it out again; false when
  // that cannot be done cheaply, and the pool then drops the connection.
  // Called outside a transaction. A provider may send the reset with the
  // next statement (PostgreSQL does, saving a round trip). Not traced.
  virtual bool ResetSession() = 0;
  // True when `name` (a bare or schema-qualified name) is a table or view
  // this connection can read. A catalog look-up, not traced; it fails no
  // transaction. Raises only when the engine cannot answer (a busy file).
  virtual bool HasTable(std::u16string_view name) = 0;
  // Runs a script of several statements (a schema, its sample rows; trigger
  // bodies and comments included) as one transaction: a failure raises
  // kStatementFailed and leaves none of it. On SQLite the PRAGMAs that open
  // a script run before that transaction, since some cannot run inside one.
  // For a connection of its own (RunScript), never a pooled one. Not traced.
  virtual void RunScript(std::string_view script) = 0;

  // True in a process other than the one that opened the connection (a
  // child after fork, which shares the parent's socket or file handles):
  // there it must not be used, nor closed the usual way.
  bool Inherited() const { return opened_by_ != CurrentProcess(); }
  // Lets go of an inherited connection without disturbing the process that
  // opened it (no farewell on its socket, no cleanup on its files); the
  // object may then only be destroyed.
  virtual void Abandon() = 0;

  bool broken() const { return broken_; }
  WriterMemory& writer_memory() { return writer_memory_; }
  // Set by BeginTrans; cleared when the transaction ends through the
  // Connection, or by a statement of the caller's (COMMIT, ROLLBACK).
  bool in_transaction = false;

 protected:
  // Told of a caller's statement that carries parameters before it runs
  // (Run takes statements with parameters to be the data layer's own).
  virtual void NoteCallerStatement(std::string_view /*sql*/) {}
  // For a provider that stops trusting what it knows of the schema.
  void ForgetWriterMemory() {
    writer_memory_.keys.clear();
    writer_memory_.plans.clear();
  }
  // Execute's work, after its checks. The rows may be left undecoded
  // (Execute decodes them for a caller that wants them decoded).
  virtual Result Run(std::string_view sql, std::span<const automation::Variant> params,
                     bool column_metadata) = 0;
  // ExecuteBatch's work, after its checks: by default Run on each in turn.
  // The rows may be left undecoded, as Run's.
  virtual std::vector<Result> RunBatch(std::span<const std::string> sqls);

  bool broken_ = false;

 private:
  WriterMemory writer_memory_;
  const int opened_by_ = CurrentProcess();
  // The caller's text last numbered and what it became, since a script or
  // driver tends to run one text many times.
  std::string last_caller_text_;
  std::string last_numbered_text_;
  size_t last_placeholders_ = 0;
};

// Opens a physical connection; raises kCannotConnect. `create` makes an
// SQLite file that is not there (Open never does).
std::unique_ptr<PhysicalConnection> OpenSqlite(const DataSource& source, bool create = false);
std::unique_ptr<PhysicalConnection> OpenPostgres(const DataSource& source);

// The offsets of the `?` placeholders in `sql`, outside literals, quoted
// names, comments and PostgreSQL's dollar quotes. A `?` followed by a digit
// (SQLite's numbered form) is not one.
std::vector<size_t> PlaceholderPositions(std::string_view sql);

// True when `value`, converted for a field of its own type, reads back from
// a column that KnowsStoredValue accepts as the very same value on both
// engines: a whole number or Boolean, a Double that is a number, a text
// without unpaired surrogates (UTF-8 cannot carry those). A Date, which is
// stored to the millisecond, is not.
bool ReadsBackUnchanged(const automation::Variant& value);

// True for CREATE, ALTER and DROP statements.
bool ChangesSchema(std::string_view sql);

// The attributes both engines give a column of `type` before they know its
// table: nullable, and fixed-length unless text, binary or unknown (0).
int32_t ColumnAttributes(int32_t type);
// Marks `column` as a plain column of a table, with what the table says.
void MarkTableColumn(Column& column, bool not_null, bool key);

// "name" in double quotes, inner quotes doubled.
std::string QuoteIdentifier(std::u16string_view name);
// The quoted name of the table `column` writes to, with its schema or
// database when it has one: "schema"."table".
std::string QualifiedTableName(const Column& column);

// A byte array as the automation holds one: an array of Byte values.
automation::Variant ByteArray(std::span<const uint8_t> bytes);
// The bytes of such an array (each element converted to Byte).
std::string BytesOf(const automation::SafeArray& array);

}  // namespace data::internal
