// The statement trace: every SQL text that a connection sends to its engine
// on behalf of a caller (Execute, Recordset.Open, Update, transactions), in
// the order sent. Metadata look-ups (the columns of a table opened by name,
// catalog queries) are not traced: opening a recordset on a table and adding
// a row traces only the INSERT; navigating it traces the SELECT that fetches
// its rows. Texts carry placeholders ("?" or "$1") where values are bound,
// so no value, no data source text and no password ever reaches the trace.
//
// Tests and users debugging install a StatementRecorder (or a sink). Recording
// is process-wide and thread-safe; each entry names the provider that sent it.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace data {

struct TracedStatement {
  std::u16string provider;  // "SQLite" or "PostgreSQL"
  std::u16string sql;
};

using StatementSink = std::function<void(const TracedStatement&)>;

// Collects the statements sent while it is alive (from every thread).
class StatementRecorder {
 public:
  StatementRecorder();
  ~StatementRecorder();
  StatementRecorder(const StatementRecorder&) = delete;
  StatementRecorder& operator=(const StatementRecorder&) = delete;

  std::vector<TracedStatement> entries() const;
  // Only the SQL texts, in order.
  std::vector<std::u16string> statements() const;
  void Clear();

 private:
  friend void TraceStatement(std::u16string_view, std::string_view);
  void Add(TracedStatement statement);
  mutable std::mutex mutex_;
  std::vector<TracedStatement> entries_;
};

// Installs a sink that receives every traced statement; an empty function
// removes it. Recorders receive statements independently of the sink.
void SetStatementSink(StatementSink sink);

// Called by the providers for each statement they send (UTF-8 text).
void TraceStatement(std::u16string_view provider, std::string_view sql);

}  // namespace data
