// Running statements on a PostgreSQL connection: parameters out, results
// in, the named prepared statements of this connection (or unnamed ones
// only), and the pipeline that sends a pending session reset with the next
// statement.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "automation/values/Unicode.h"
#include "data/DataError.h"
#include "data/StatementTrace.h"
#include "data/internal/Literals.h"
#include "data/postgres/Connection.h"
#include "data/postgres/SessionEffects.h"
#include "data/postgres/Values.h"

namespace data::internal::postgres {

using automation::Variant;

namespace {
constexpr size_t kMaxPreparedStatements = 256;

// A result's rows, decoded from the text libpq keeps as they are read. The
// PGresult is freed with the last holder.
class PgRows final : public UndecodedRows {
 public:
  PgRows(PGresult* result, Columns columns, int money_digits)
      : result_(result),
        columns_(std::move(columns)),
        money_digits_(money_digits),
        rows_(static_cast<size_t>(PQntuples(result))) {}

  size_t size() const override { return rows_; }

  void AppendRow(size_t row, std::span<const size_t> columns, Row& out) const override {
    const int i = static_cast<int>(row);
    if (columns.empty()) {
      for (size_t c = 0; c < columns_.size(); ++c) AppendCell(i, c, out);
    } else {
      for (size_t c : columns) AppendCell(i, c, out);
    }
  }

 private:
  void AppendCell(int row, size_t column, Row& out) const {
    PGresult* r = result_.get();
    const int c = static_cast<int>(column);
    const int length = PQgetlength(r, row, c);
    if (length == 0 && PQgetisnull(r, row, c)) {
      out.emplace_back(automation::Null);
    } else {
      postgres::AppendCell(out, PQgetvalue(r, row, c), length, columns_[column], money_digits_);
    }
  }

  PgResult result_;
  Columns columns_;
  int money_digits_;
  size_t rows_;
};

// True when the literal scanner reads `sql` as PostgreSQL does: no
// parameters or dollar quotes of its own, no block comments (which nest),
// no subscripts (which the scanner takes for quoted names), and only plain
// quoted texts (E'', U&'', B'' and X'' read otherwise).
bool ScannerReadsAlike(std::string_view sql) {
  // Not even inside a quoted text: each `?` of the form marks a value.
  if (sql.find('?') != std::string_view::npos) return false;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '$' || c == '[' || c == '`' || (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*'))
      return false;
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      i = std::min(sql.find('\n', i), sql.size());
    } else if (c == '"') {
      i = std::min(sql.find('"', i + 1), sql.size());
    } else if (c == '\'') {
      const unsigned char before = i > 0 ? static_cast<unsigned char>(sql[i - 1]) : ' ';
      if (std::isalnum(before) || before == '_' || before == '&' || before >= 0x80) return false;
      i = std::min(sql.find('\'', i + 1), sql.size());
    }
  }
  return true;
}

}  // namespace

// Each number goes with the type its literal has (integer when it fits,
// else bigint), by a cast written beside its placeholder, so the text keys
// the prepared statement; each text goes untyped, as its literal is, and
// takes its type from where it stands.
bool PostgresConnection::BindLiterals(std::string_view sql, BoundText& bound) {
  if (!ScannerReadsAlike(sql)) return false;
  std::string form;
  std::vector<Literal> literals;
  if (!BindableForm(sql, form, literals)) return false;
  bound.form.clear();
  bound.form.reserve(form.size() + 8 * literals.size());
  bound.values.clear();
  bound.values.reserve(literals.size());
  // Every `?` in the form is a placeholder: the text held none.
  for (size_t from = 0;;) {
    const size_t mark = form.find('?', from);
    bound.form.append(form, from, mark == std::string::npos ? std::string::npos : mark - from);
    if (mark == std::string::npos) break;
    size_t end = mark + 1;
    while (end < form.size() && std::isdigit(static_cast<unsigned char>(form[end]))) ++end;
    const Literal& literal = literals[std::stoul(form.substr(mark + 1, end - mark - 1)) - 1];
    bound.form += '$';
    bound.form.append(form, mark + 1, end - mark - 1);
    if (!literal.is_text)
      bound.form += literal.integer <= std::numeric_limits<int32_t>::max() ? "::int4" : "::int8";
    from = end;
  }
  for (Literal& literal : literals)
    bound.values.push_back(literal.is_text ? std::move(literal.text)
                                           : std::to_string(literal.integer));
  return true;
}

void PostgresConnection::NoteCallerStatement(std::string_view sql) { effects_ |= EffectOf(sql); }

Result PostgresConnection::Run(std::string_view sql, std::span<const Variant> params,
                               bool column_metadata) {
  TraceStatement(provider(), sql);
  return RunUntraced(sql, params, column_metadata);
}

Result PostgresConnection::RunUntraced(std::string_view sql, std::span<const Variant> params,
                                       bool column_metadata) {
  if (ChangesSchema(sql)) Forget();
  if (StartsWithWord(sql, "DISCARD") || StartsWithWord(sql, "DEALLOCATE")) prepared_.clear();
  // The statements built here (writing rows back) carry parameters and are
  // taken to change rows only.
  if (!params.empty()) return Send(std::string(sql), params, column_metadata, RowForm::kUndecoded);
  effects_ |= EffectOf(sql);
  // Literals are bound only where the statement is then prepared: outside a
  // transaction, so that when the bound form fails nothing has run and the
  // text as written can give the server's own answer.
  BoundText bound;
  if (!unnamed_only_ && PQtransactionStatus(conn_) == PQTRANS_IDLE && BindLiterals(sql, bound)) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const std::string& v : bound.values) {
      values.push_back(v.c_str());
      lengths.push_back(static_cast<int>(v.size()));
    }
    const std::vector<int> formats(values.size(), 0);
    try {
      return Send(bound.form, static_cast<int>(values.size()), values.data(), lengths.data(),
                  formats.data(), column_metadata, RowForm::kUndecoded);
    } catch (const automation::Error& e) {
      // Only a value's type or text (SQLSTATE classes 22 and 42) can fail
      // the bound form otherwise than the text; any other failure is the
      // text's own.
      const std::string_view state = e.engine_code();
      if (broken_ || PQtransactionStatus(conn_) != PQTRANS_IDLE ||
          !(state.starts_with("22") || state.starts_with("42")))
        throw;
    }
  }
  return Send(std::string(sql), {}, column_metadata, RowForm::kUndecoded);
}
std::string PostgresConnection::SameValueCondition(const Column& column, size_t index,
                                                   bool key) const {
  std::string name = QuoteIdentifier(column.base_column);
  std::string value = Placeholder(index);
  const unsigned type = column.engine_type;
  // Compared as read: numbers exactly, times to the millisecond (a time of
  // day on the day a recordset reads it on), other types read as their text
  // (json, uuid, enums, …) as text, since some have no equality.
  if (type == kTimestamp || type == kTimestampTz) {
    name = "date_trunc('milliseconds', " + name + ")";
  } else if (type == kTime) {
    name = "date_trunc('milliseconds', '1899-12-30'::date + " + name + ")";
    value += "::timestamp";
  } else if (column.type == adVarWChar && type != kText && type != kVarchar && type != kBpchar) {
    name += "::text";
    value += "::text";
  } else if (key) {
    // Never Null, and = (unlike IS NOT DISTINCT FROM) finds the row by its
    // index.
    return name + " = " + value;
  }
  return name + " IS NOT DISTINCT FROM " + value;
}
Result PostgresConnection::Send(const std::string& sql, std::span<const Variant> params,
                                bool with_metadata, RowForm form) {
  std::vector<std::string> texts(params.size());
  std::vector<const char*> values(params.size());
  std::vector<int> lengths(params.size()), formats(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    const Variant& v = params[i].Deref();
    if (v.IsNull() || v.IsEmpty()) continue;
    texts[i] = ParamText(v);
    values[i] = texts[i].data();
    lengths[i] = static_cast<int>(texts[i].size());
    formats[i] = v.IsArray() ? 1 : 0;
  }
  return Send(sql, static_cast<int>(params.size()), values.data(), lengths.data(), formats.data(),
              with_metadata, form);
}

Result PostgresConnection::Send(const std::string& sql, int count, const char* const* values,
                                const int* lengths, const int* formats, bool with_metadata,
                                RowForm form) {
  bool failed_before = PQtransactionStatus(conn_) == PQTRANS_INERROR;
  PgResult result(Exec(sql, count, values, lengths, formats));
  ExecStatusType status = result.get() ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) Fail(result.get());
  // The server answers the COMMIT (or END, PREPARE TRANSACTION) of a
  // failed transaction by rolling it back.
  if (failed_before && std::strcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0 &&
      !StartsWithWord(sql, "ROLLBACK") && !StartsWithWord(sql, "ABORT")) {
    Raise(kTransactionState,
          u"A statement in the transaction failed, so PostgreSQL rolled it back; nothing was "
          u"committed");
  }
  return Decode(result, with_metadata, form);
}

void PostgresConnection::Fail(PGresult* result) {
  const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(conn_);
  if (message.empty()) message = PQerrorMessage(conn_);
  Forget();
  if (PQstatus(conn_) != CONNECTION_OK) {
    broken_ = true;
    Raise(kConnectionLost, u"The connection to PostgreSQL was lost: " + Clean(message));
  }
  if (status == PGRES_EMPTY_QUERY) message = "the command text holds no statement";
  if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH)
    message = "COPY to or from the client is not supported";
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  Raise(kStatementFailed, u"PostgreSQL: " + Clean(message), state ? state : "");
}

Result PostgresConnection::Decode(PgResult& result, bool with_metadata, RowForm form) {
  PGresult* r = result.get();
  Result out;
  if (PQresultStatus(r) == PGRES_COMMAND_OK) {
    const char* n = PQcmdTuples(r);
    out.records_affected = *n ? std::atoll(n) : 0;
    return out;
  }
  int count = PQnfields(r);
  std::vector<Column>& columns = out.columns.Mutable();
  columns.resize(count);
  for (int c = 0; c < count; ++c) DescribeColumn(r, c, with_metadata, columns[c]);
  int money_digits = 0;
  for (const Column& col : out.columns) {
    if (col.type == adCurrency) {
      money_digits = MoneyDigits();
      break;
    }
  }
  if (PQntuples(r) == 0) return out;
  out.undecoded = std::make_shared<const PgRows>(result.release(), out.columns, money_digits);
  if (form == RowForm::kDecoded) out.DecodeRows();
  return out;
}

// Plain reads go out together, in one round trip, and run in one implicit
// transaction (one snapshot); outside a transaction, with their literals
// bound, as named statements prepared in the same round trip when they are
// new. When any fails, nothing they did remains, and they run again one at
// a time, as Execute runs each, for the server's own answer. Anything else
// runs one statement at a time, and so does a batch while a session reset
// waits to go out (that needs its own synchronisation point) or in a failed
// transaction.
std::vector<Result> PostgresConnection::RunBatch(std::span<const std::string> sqls) {
  bool together =
      sqls.size() > 1 && !reset_pending_ && PQtransactionStatus(conn_) != PQTRANS_INERROR;
  for (const std::string& sql : sqls) {
    together = together &&
               (StartsWithWord(sql, "SELECT") || StartsWithWord(sql, "VALUES") ||
                StartsWithWord(sql, "TABLE")) &&
               EffectOf(sql) == 0;
  }
  if (!together || !PQenterPipelineMode(conn_)) return PhysicalConnection::RunBatch(sqls);
  for (const std::string& sql : sqls) TraceStatement(provider(), sql);
  const bool prepare = !unnamed_only_ && PQtransactionStatus(conn_) == PQTRANS_IDLE;
  struct Sent {
    BoundText bound;
    std::string name;    // of a statement prepared now
    bool named = false;  // run as a named statement
  };
  std::vector<Sent> sent(sqls.size());
  std::map<std::string, std::string> fresh;  // forms prepared in this batch
  bool ok = true;
  for (size_t i = 0; ok && i < sqls.size(); ++i) {
    Sent& one = sent[i];
    if (!prepare || !BindLiterals(sqls[i], one.bound)) {
      ok = PQsendQueryParams(conn_, sqls[i].c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
      continue;
    }
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const std::string& v : one.bound.values) {
      values.push_back(v.c_str());
      lengths.push_back(static_cast<int>(v.size()));
    }
    const int count = static_cast<int>(values.size());
    std::string name;
    if (auto it = prepared_.find(one.bound.form); it != prepared_.end()) {
      name = it->second;
    } else if (auto f = fresh.find(one.bound.form); f != fresh.end()) {
      name = f->second;
    } else if (prepared_.size() + fresh.size() < kMaxPreparedStatements) {
      name = one.name = statement_prefix_ + std::to_string(++statement_count_);
      fresh.emplace(one.bound.form, name);
      ok = PQsendPrepare(conn_, name.c_str(), one.bound.form.c_str(), 0, nullptr);
    }
    one.named = !name.empty();
    ok = ok && (one.named ? PQsendQueryPrepared(conn_, name.c_str(), count, values.data(),
                                                lengths.data(), nullptr, 0)
                          : PQsendQueryParams(conn_, one.bound.form.c_str(), count, nullptr,
                                              values.data(), lengths.data(), nullptr, 0));
  }
  ok = ok && PQpipelineSync(conn_);
  // Each command's result, each followed by a null, then the
  // synchronisation point.
  std::vector<std::unique_ptr<PGresult, decltype(&PQclear)>> results;
  if (ok)
    for (PGresult* r : PipelineResults(1)) results.emplace_back(r, &PQclear);
  if (!PQexitPipelineMode(conn_)) broken_ = true;
  // Where statement i's result is in `results`, after its prepare's.
  std::vector<size_t> runs;
  bool failed = false;
  for (size_t i = 0, at = 0; i < sqls.size(); ++i) {
    if (!sent[i].name.empty()) {
      PGresult* prepared = at < results.size() ? results[at++].get() : nullptr;
      if (prepared && PQresultStatus(prepared) == PGRES_COMMAND_OK) {
        prepared_.emplace(sent[i].bound.form, sent[i].name);
      } else {
        failed = true;
      }
    }
    PGresult* r = at < results.size() ? results[at].get() : nullptr;
    runs.push_back(at++);
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK) Forget();  // SELECT … INTO made a table
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) failed = true;
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (state && std::string_view(state) == "26000") {  // moved to another server connection
      prepared_.clear();
      unnamed_only_ = true;
    }
  }
  if (failed) {
    if (broken_ || PQstatus(conn_) != CONNECTION_OK) Fail(nullptr);
    std::vector<Result> out;
    for (const std::string& sql : sqls) out.push_back(RunUntraced(sql, {}, true));
    return out;
  }
  std::vector<Result> out;
  out.reserve(sqls.size());
  for (size_t at : runs) {
    PgResult run(results[at].release());
    out.push_back(Decode(run, true, RowForm::kUndecoded));
  }
  return out;
}

// The decimals of money under the session's lc_monetary (a session may
// change it, so it is asked for each result that holds money).
int PostgresConnection::MoneyDigits() {
  PgResult r(PQexec(conn_, "SELECT scale('1'::money::numeric)"));
  if (!r.get() || PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1)
    Raise(kStatementFailed,
          u"PostgreSQL: the decimals of money cannot be read: " + Clean(PQerrorMessage(conn_)));
  return std::atoi(PQgetvalue(r.get(), 0, 0));
}
// Runs `sql` with its parameters. Statements with parameters are the ones
// built here (INSERT, UPDATE, catalog look-ups): they repeat, so each is
// prepared once per session, under a name no other client uses. A prepared
// statement that has gone missing (a session reset not sent through
// Execute, or a transaction-pooling pgbouncer that moved this client to
// another server connection) turns the connection to unnamed statements
// for good. Inside a transaction, where a failure would abort it, and
// without parameters, the statement is always unnamed.
PGresult* PostgresConnection::Exec(const std::string& sql, int count, const char* const* values,
                                   const int* lengths, const int* formats) {
  bool reset = reset_pending_;
  reset_pending_ = false;
  if (count == 0 && sql == BeginStatement()) {
    // The transaction's timeouts go with its BEGIN, in one round trip; after
    // a reset (which must run outside the transaction) in a second one.
    if (!reset) return PQexec(conn_, ("BEGIN;" + transaction_timeouts_).c_str());
    PGresult* begun = Pipelined(sql, count, values, lengths, formats, true, false);
    if (PQresultStatus(begun) != PGRES_COMMAND_OK) return begun;
    PQclear(begun);
    return PQexec(conn_, transaction_timeouts_.c_str());
  }
  if (count == 0 || unnamed_only_ || PQtransactionStatus(conn_) != PQTRANS_IDLE) {
    return reset ? Pipelined(sql, count, values, lengths, formats, true, false)
                 : PQexecParams(conn_, sql.c_str(), count, nullptr, values, lengths, formats, 0);
  }
  // A reset leaves no statement prepared: none is found while one is due.
  auto it = prepared_.find(sql);
  // Callers' statements are prepared too, up to a bound that keeps the
  // server's memory for them small; past it, new texts run unnamed.
  if (it == prepared_.end())
    return Pipelined(sql, count, values, lengths, formats, reset,
                     prepared_.size() < kMaxPreparedStatements);
  PGresult* r = PQexecPrepared(conn_, it->second.c_str(), count, values, lengths, formats, 0);
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  if (!state || PQtransactionStatus(conn_) != PQTRANS_IDLE) return r;
  if (std::string_view(state) == "26000") {  // no such prepared statement: nothing ran
    PQclear(r);
    prepared_.clear();
    unnamed_only_ = true;
    return PQexecParams(conn_, sql.c_str(), count, nullptr, values, lengths, formats, 0);
  }
  if (std::string_view(state) == "0A000") {  // a table changed under the statement
    PQclear(r);
    PQclear(PQexec(conn_, ("DEALLOCATE " + it->second).c_str()));
    prepared_.erase(it);
    return Pipelined(sql, count, values, lengths, formats, false, true);
  }
  return r;
}

// What was sent in pipeline mode, in order, up to the `syncs`-th
// synchronisation point (each command's result is followed by a null);
// less when the connection breaks. The caller clears them.
std::vector<PGresult*> PostgresConnection::PipelineResults(int syncs) {
  std::vector<PGresult*> results;
  for (int seen = 0, nulls = 0; seen < syncs && nulls < 3;) {
    PGresult* r = PQgetResult(conn_);
    if (r == nullptr) {
      if (PQstatus(conn_) != CONNECTION_OK) break;
      ++nulls;
      continue;
    }
    nulls = 0;
    if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
      PQclear(r);
      ++seen;
      continue;
    }
    results.push_back(r);
  }
  return results;
}

// Runs `sql` in one round trip, in pipeline mode: prepared under a new
// name first (`prepare`), and after the session reset that the pool asked
// for (`reset`: DISCARD ALL, synchronised on its own, so that a statement
// that must run outside a transaction block, such as VACUUM, still can).
PGresult* PostgresConnection::Pipelined(const std::string& sql, int count,
                                        const char* const* values, const int* lengths,
                                        const int* formats, bool reset, bool prepare) {
  std::string name = prepare ? statement_prefix_ + std::to_string(++statement_count_) : "";
  if (!PQenterPipelineMode(conn_)) {
    if (reset) broken_ = true;  // a session not reset is not handed out again
    return PQexecParams(conn_, sql.c_str(), count, nullptr, values, lengths, formats, 0);
  }
  const bool set_conforming = reset && conforming_by_set_;
  bool sent =
      (!reset ||
       (PQsendQueryParams(conn_, "DISCARD ALL", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
        (!set_conforming ||
         PQsendQueryParams(conn_, kConformingStrings, 0, nullptr, nullptr, nullptr, nullptr, 0)) &&
        PQpipelineSync(conn_))) &&
      (prepare
           ? PQsendPrepare(conn_, name.c_str(), sql.c_str(), 0, nullptr) &&
                 PQsendQueryPrepared(conn_, name.c_str(), count, values, lengths, formats, 0)
           : PQsendQueryParams(conn_, sql.c_str(), count, nullptr, values, lengths, formats, 0)) &&
      PQpipelineSync(conn_);
  // In order: the reset's result, the prepare's, the run's; each followed
  // by a null, each part by a synchronisation point.
  std::vector<PGresult*> results;
  if (sent) results = PipelineResults(reset ? 2 : 1);
  if (!PQexitPipelineMode(conn_)) broken_ = true;
  size_t at = 0;
  PgResult discard(reset && at < results.size() ? results[at++] : nullptr);
  PgResult conforming(set_conforming && at < results.size() ? results[at++] : nullptr);
  if (set_conforming && (!conforming.get() || PQresultStatus(conforming.get()) != PGRES_COMMAND_OK))
    broken_ = true;
  PgResult prepared(prepare && at < results.size() ? results[at++] : nullptr);
  PgResult run(at < results.size() ? results[at++] : nullptr);
  for (; at < results.size(); ++at) PQclear(results[at]);
  if (reset && (!discard.get() || PQresultStatus(discard.get()) != PGRES_COMMAND_OK))
    broken_ = true;
  if (prepared.get()) {
    if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) return prepared.release();
    prepared_.emplace(sql, std::move(name));
  }
  if (run.get()) return run.release();
  return prepared.get() ? prepared.release() : discard.release();
}

// A simple-protocol text of several statements runs as one transaction.
void PostgresConnection::RunScript(std::string_view script) {
  PgResult result(PQexec(conn_, std::string(script).c_str()));
  const ExecStatusType status = result.get() ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  Forget();
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY) {
    if (PQstatus(conn_) != CONNECTION_OK) broken_ = true;
    Raise(kStatementFailed, u"PostgreSQL: " + Clean(PQerrorMessage(conn_)));
  }
}

}  // namespace data::internal::postgres
