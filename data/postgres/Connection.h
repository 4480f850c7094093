// The PostgreSQL provider: one libpq connection, statements sent with the
// extended protocol (one statement per command, values as bound parameters,
// byte arrays in binary), results read in text form. Statements with
// parameters are prepared under names unique to the connection and prepared
// again when a session reset drops them; where they go missing unannounced
// (a transaction-pooling pgbouncer), the connection runs unnamed statements
// only. Boolean columns are either the boolean type or a domain over
// smallint named "yesno" (which accepts the SQL literals 1 and 0); libpq
// reports such a domain as int2, so the column's declared type is looked up
// in the catalog once per table and connection.
// Time stamps with a zone are read and written as local times of the process.
//
// A connection's states and what moves it between them:
//
//   PostgresConnection (connect, standard_conforming_strings on)
//        |
//        v
//     PREPARING ---- a prepared statement went missing (Exec: 26000) ---> UNNAMED ONLY
//     (named statements,                                               (never prepares
//      prepared_ by text)                                               again)
//        |   ^
//        |   +--- the next statement goes out after DISCARD ALL, one round trip
//        |        (Exec -> Pipelined with reset) ----------------------+
//        |                                                             |
//        +-- a caller's statement that changed the session (Run: EffectOf),
//            then ResetSession ----------------------------------> RESET PENDING
//            (an advisory lock: DISCARD ALL at once instead)
//
//   in any of them: BEGIN -> IN TRANSACTION -> (a failure) -> FAILED, which
//   only ROLLBACK ends (TransactionOpen covers both; a COMMIT of FAILED is
//   answered by ROLLBACK and raised as kTransactionState in Send);
//   a lost server (Send, Usable's probe) or a failed reset -> BROKEN.
//
// Files: Connection.cpp (connecting, health), Statements.cpp (running,
// prepared statements, the pipeline and scripts), Catalog.cpp (columns, keys,
// tables), SessionEffects.cpp (what statements change, ResetSession),
// Values.h/.cpp (text forms of values both ways).
#pragma once

#include <libpq-fe.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/internal/Literals.h"
#include "data/internal/Provider.h"

namespace data::internal::postgres {

// Owns one PGresult.
class PgResult {
 public:
  explicit PgResult(PGresult* r) : r_(r) {}
  ~PgResult() { PQclear(r_); }
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
  PGresult* get() const { return r_; }
  void reset(PGresult* r) {
    PQclear(r_);
    r_ = r;
  }
  PGresult* release() {
    PGresult* r = r_;
    r_ = nullptr;
    return r;
  }

 private:
  PGresult* r_;
};

class PostgresConnection : public PhysicalConnection {
 public:
  explicit PostgresConnection(const DataSource& source);
  ~PostgresConnection() override;

  std::u16string_view provider() const override { return u"PostgreSQL"; }
  const Columns& Describe(std::u16string_view table) override;
  TableKey PrimaryKey(const Column& column) override;
  bool KnowsStoredValue(const Column& column) const override;
  void ToStoredValue(const Column& column, automation::Variant& value) const override;
  // Keys here come back through RETURNING, never as row ids.
  int64_t InsertedRowId() const override { return 0; }
  std::string Placeholder(size_t index) const override { return '$' + std::to_string(index); }
  std::string SameValueCondition(const Column& column, size_t index, bool key) const override;
  std::string_view BeginStatement() const override { return "BEGIN"; }
  bool TransactionOpen() const override;
  bool ResetSession() override;
  bool HasTable(std::u16string_view name) override;
  void RunScript(std::string_view script) override;
  bool Usable(bool probe) override;
  void Abandon() override;

 protected:
  void NoteCallerStatement(std::string_view sql) override;
  Result Run(std::string_view sql, std::span<const automation::Variant> params,
             bool column_metadata) override;
  std::vector<Result> RunBatch(std::span<const std::string> sqls) override;

 private:
  struct TableInfo {
    std::u16string schema;
    std::u16string name;
    struct ColumnInfo {
      std::u16string name;
      bool boolean = false;  // the Boolean domain
      bool not_null = false;
      bool key = false;
    };
    std::map<int, ColumnInfo> columns;  // by attnum
  };

  // Connection.cpp
  // Closes the connection being opened and raises with libpq's `message`.
  [[noreturn]] void RefuseConnection(std::string message);
  // Messages never hold a password: the data source text was read before
  // libpq saw it (ResolveDataSource), and the server does not repeat one.
  static std::u16string Clean(std::string message);

  // Statements.cpp
  // A caller's text with its literals as parameters.
  struct BoundText {
    std::string form;
    std::vector<std::string> values;
    std::vector<Literal> literals;  // the values as BindableForm found them
    // The values as libpq takes them.
    std::vector<const char*> pointers;
    std::vector<int> lengths;
  };
  // A statement of a pipelined batch.
  struct BatchStatement {
    BoundText bound;
    std::string name;    // of a statement prepared now, else empty
    bool named = false;  // run as a named statement
  };
  // Kept between statements, as their storage: RunUntraced's and RunBatch's.
  BoundText bound_;
  std::vector<BatchStatement> batch_;
  static bool BindLiterals(std::string_view sql, BoundText& bound);
  Result RunUntraced(std::string_view sql, std::span<const automation::Variant> params,
                     bool column_metadata);
  Result Send(const std::string& sql, std::span<const automation::Variant> params,
              bool with_metadata, RowForm form = RowForm::kDecoded);
  Result Send(const std::string& sql, int count, const char* const* values, const int* lengths,
              const int* formats, bool with_metadata, RowForm form = RowForm::kDecoded);
  // Raises for a result that failed (null: libpq gave none).
  [[noreturn]] void Fail(PGresult* result);
  // Takes `result` over when it keeps its rows undecoded.
  Result Decode(PgResult& result, bool with_metadata, RowForm form);
  int MoneyDigits();
  PGresult* Exec(const std::string& sql, int count, const char* const* values, const int* lengths,
                 const int* formats);
  PGresult* Pipelined(const std::string& sql, int count, const char* const* values,
                      const int* lengths, const int* formats, bool reset, bool prepare);
  std::vector<PGresult*> PipelineResults(int syncs);

  // Catalog.cpp
  // After a failure the schema may have changed: descriptions are not
  // trusted again.
  void Forget();
  // The columns of result `r`, shared with earlier results of its shape.
  Columns DescribeColumns(PGresult* r, bool with_metadata);
  void DescribeColumn(PGresult* r, int c, bool with_metadata, Column& col);
  const TableInfo& Table(unsigned oid);

  PGconn* conn_ = nullptr;
  std::map<std::string, std::string> prepared_;  // SQL text -> statement name
  std::string statement_prefix_;
  int statement_count_ = 0;
  bool unnamed_only_ = false;
  bool reset_pending_ = false;  // DISCARD ALL goes out with the next statement
  // The server's default leaves backslashes special in literals; we set it
  // on at connect and after each reset.
  bool conforming_by_set_ = false;
  static constexpr const char* kConformingStrings = "SET standard_conforming_strings = on";
  // The timeouts every transaction sets for itself (SET LOCAL, so that they
  // hold behind a transaction pooler too): "SET LOCAL lock_timeout = …; …".
  std::string transaction_timeouts_;
  unsigned effects_ = 0;  // StatementEffect bits since the last reset
  std::map<unsigned, TableInfo> tables_;
  std::map<std::u16string, Columns, std::less<>> described_;
  // What libpq says of a result's columns; results alike in all of it are
  // described alike while tables_ stands.
  struct ResultShape {
    struct Field {
      std::string name;
      unsigned type = 0;
      int modifier = 0;
      unsigned table = 0;
      int table_column = 0;
    };
    std::vector<Field> fields;
    bool with_metadata = false;
    Columns columns;
  };
  std::unordered_map<uint64_t, ResultShape> shapes_;  // by a hash of the shape
  // The result being described, as libpq reports it (kept for its storage).
  struct SeenField {
    const char* name = nullptr;
    unsigned type = 0;
    int modifier = 0;
    unsigned table = 0;
    int table_column = 0;
  };
  std::vector<SeenField> seen_fields_;
};

}  // namespace data::internal::postgres
