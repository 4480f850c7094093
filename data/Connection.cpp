/*
 * Runs statements and transactions on a physical connection borrowed from the pool. Open resolves
 * the data source text and acquires the connection; Close or the destructor returns it, and a
 * non-null physical_ is what marks the object as open. Statement and transaction calls first pass
 * through Physical(), which checks thread, state and process, and results come back as recordsets.
 * Transaction state is kept twice, as the in_transaction flag and as the engine's own answer, and
 * the methods compare the two to notice a transaction the engine has ended. The tables at the end
 * expose the methods to scripts.
 */
#include "data/Connection.h"

#include "automation/hosting/Dispatch.h"
#include "automation/values/Unicode.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Recordset.h"
#include "data/internal/Access.h"
#include "data/internal/Provider.h"

namespace data {

using automation::Variant;

// Execute calls shared_from_this, which works only on an object owned by a shared_ptr.
std::shared_ptr<Connection> Connection::Create() { return std::make_shared<Connection>(); }

// Defined here because the header only declares PhysicalConnection, and the unique_ptr member
// needs the full type to delete it.
Connection::Connection() = default;

// Unlike Close, this makes no thread check and does not mind a connection that is already closed.
Connection::~Connection() { ReleasePhysical(); }

void Connection::ReleasePhysical() {
  if (!physical_) return;
  // A transaction the engine already rolled back leaves nothing to undo.
  if (physical_->in_transaction && !physical_->TransactionOpen()) physical_->in_transaction = false;
  // The pool key is read from source_, so source_ may be reset only afterwards. The in_transaction
  // flag reaches the pool still set only when the engine really has a transaction open.
  internal::PoolAccess::Release(source_->pool_key, std::move(physical_));
  source_.reset();
}

// Members change only after both resolving and acquiring have succeeded, so a failed Open leaves
// the object closed with its earlier connection string, ready for another try.
void Connection::Open(const std::u16string& connection_string, const std::u16string& user_id,
                      const std::u16string& password, int32_t /*options*/) {
  CheckThread();
  if (physical_) Raise(kObjectOpen, u"The connection is already open");
  const std::u16string& text = connection_string.empty() ? connection_string_ : connection_string;
  // The engines take C strings: a NUL would cut a name, path or password short.
  // Counted rather than searched: a loop without an early exit vectorises,
  // and the data source text is scanned on every Open.
  auto has_nul = [](const std::u16string& s) {
    size_t nuls = 0;
    for (char16_t c : s) nuls += c == u'\0';
    return nuls != 0;
  };
  if (has_nul(text) || has_nul(user_id) || has_nul(password))
    Raise(kBadDataSource, u"The data source text, user or password holds a NUL character");
  // provider_ goes in as the caller set it, while the user and password given here take precedence
  // over those in the text.
  std::shared_ptr<const DataSource> source = ResolveDataSource(text, provider_, user_id, password);
  physical_ = internal::PoolAccess::Acquire(*source);
  source_ = std::move(source);
  // When the argument was empty, text refers to connection_string_ itself, and there is nothing to
  // copy.
  if (&text != &connection_string_) connection_string_ = text;
  shape_ = source_->shape;
  // Kept apart from provider_, so after Close the Provider property shows the caller's own setting
  // again and the next Open resolves with it.
  open_provider_ = shape_ ? u"MSDataShape" : source_->ProviderName();
}

void Connection::Close() {
  CheckThread();
  if (!physical_) Raise(kObjectClosed, u"The connection is not open");
  ReleasePhysical();
}

int32_t Connection::State() {
  CheckThread();
  return physical_ ? adStateOpen : adStateClosed;
}

std::u16string Connection::Provider() {
  CheckThread();
  return physical_ ? open_provider_ : provider_;
}

void Connection::SetProvider(const std::u16string& provider) {
  CheckThread();
  if (physical_) Raise(kObjectOpen, u"The provider cannot be changed while the connection is open");
  provider_ = provider;
}

int32_t Connection::CursorLocation() {
  CheckThread();
  return cursor_location_;
}

// Execute does not consult this setting; it asks for a client-side cursor itself.
void Connection::SetCursorLocation(int32_t location) {
  CheckThread();
  if (location != adUseServer && location != adUseClient)
    Raise(kBadArgument, u"CursorLocation must be 2 (server) or 3 (client)");
  cursor_location_ = location;
}

std::u16string Connection::ConnectionString() {
  CheckThread();
  return connection_string_;
}

void Connection::SetConnectionString(const std::u16string& text) {
  CheckThread();
  if (physical_)
    Raise(kObjectOpen, u"The connection string cannot be changed while the connection is open");
  connection_string_ = text;
}

// A forked child shares the parent's socket or file handles, and two processes using one session
// would corrupt each other's traffic, so an inherited connection is refused. Close does not come
// through here and still works on one.
internal::PhysicalConnection& Connection::Physical() {
  CheckThread();
  if (!physical_) Raise(kObjectClosed, u"The connection is not open");
  if (physical_->Inherited())
    Raise(kConnectionLost,
          u"The connection was opened by another process, before this one was forked from it; "
          u"a process opens connections of its own");
  return *physical_;
}

std::shared_ptr<Recordset> Connection::Execute(const std::u16string& command,
                                               int32_t* records_affected, int32_t options,
                                               std::span<const Variant> params) {
  // Called for its checks alone, so that a closed connection raises before a recordset is made.
  Physical();
  auto rs = Recordset::Create();
  rs->SetCursorLocation(adUseClient);
  rs->SetCursorType(adOpenStatic);
  int64_t affected = internal::RecordsetAccess::OpenOn(
      *rs, std::static_pointer_cast<Connection>(shared_from_this()), command, options, params);
  if (records_affected) *records_affected = static_cast<int32_t>(affected);
  return rs;
}

// The result keeps one recordset per statement in the order given, so position i belongs to
// command i.
std::vector<std::shared_ptr<Recordset>> Connection::ExecuteBatch(
    std::span<const std::u16string> commands) {
  internal::PhysicalConnection& physical = Physical();
  std::vector<std::string> texts;
  texts.reserve(commands.size());
  for (const std::u16string& command : commands) texts.push_back(automation::ToUtf8(command));
  std::vector<internal::Result> results =
      physical.ExecuteBatch(texts, internal::RowForm::kUndecoded);
  std::vector<std::shared_ptr<Recordset>> recordsets;
  recordsets.reserve(results.size());
  for (internal::Result& result : results) {
    auto rs = Recordset::Create();
    // Having no columns marks a statement that returns no rows, and its recordset stays closed but
    // is still added. A query that finds nothing has columns and opens empty.
    if (!result.columns.empty())
      internal::RecordsetAccess::OpenWithRows(*rs, std::move(result.columns),
                                              std::move(result.rows), std::move(result.undecoded));
    recordsets.push_back(std::move(rs));
  }
  return recordsets;
}

std::shared_ptr<Recordset> Connection::ExecuteForScript(const std::u16string& command,
                                                        Variant& records_affected,
                                                        int32_t options) {
  // Deref looks through a by-reference argument, as a script variable may arrive as one. The check
  // comes before Execute, so the misplaced array is refused with nothing run.
  if (records_affected.Deref().IsArray())
    Raise(automation::kTypeMismatch,
          u"Execute's second argument receives the records affected; to bind parameter values, "
          u"run the statement through a Data.Command");
  int32_t affected = 0;
  auto rs = Execute(command, &affected, options);
  // Written only after Execute has returned, so a failed statement leaves the caller's variable as
  // it was.
  if (!records_affected.IsMissing()) records_affected = affected;
  return rs;
}

// The engine's view of the transaction decides: a statement that failed may
// have ended it (PostgreSQL refuses the rest of it, SQLite may roll it back),
// and a failed COMMIT may leave it open (SQLite) or not (PostgreSQL).
int32_t Connection::BeginTrans() {
  internal::PhysicalConnection& p = Physical();
  // The engine's answer catches a transaction begun by a plain BEGIN statement. The flag catches
  // one begun here that the engine has since rolled back: the caller must end it with CommitTrans
  // or RollbackTrans before starting another.
  if (p.TransactionOpen() || p.in_transaction)
    Raise(kTransactionState, u"A transaction is already open on this connection");
  p.Execute(p.BeginStatement());
  // Set only once the statement has succeeded, so a failed BEGIN leaves no transaction recorded.
  p.in_transaction = true;
  return 1;
}

void Connection::CommitTrans() {
  internal::PhysicalConnection& p = Physical();
  if (!p.TransactionOpen()) {
    // The flag tells a lost transaction from one never begun. If SQLite rolls back after a failed
    // statement, the first CommitTrans reports the loss and clears the flag; a second one reports
    // that no transaction is open.
    bool rolled_back = p.in_transaction;
    p.in_transaction = false;
    if (rolled_back)
      Raise(kTransactionState,
            u"The database rolled the transaction back when a statement in it failed; nothing "
            u"was committed");
    Raise(kTransactionState, u"No transaction is open on this connection");
  }
  try {
    p.Execute("COMMIT");  // PostgreSQL answers a failed transaction's COMMIT with a rollback
  } catch (...) {
    // A COMMIT refused by SQLite because the database is busy leaves the transaction open, so the
    // flag stays set and the caller can commit again or roll back.
    p.in_transaction = p.TransactionOpen();
    throw;
  }
  p.in_transaction = false;
}

void Connection::RollbackTrans() {
  internal::PhysicalConnection& p = Physical();
  if (!p.TransactionOpen()) {
    // Rolled back by the engine already; nothing has run since.
    if (p.in_transaction) {
      // What the caller asked for has already happened, so this succeeds quietly where CommitTrans
      // has to raise. Clearing the flag lets BeginTrans work again.
      p.in_transaction = false;
      return;
    }
    Raise(kTransactionState, u"No transaction is open on this connection");
  }
  try {
    p.Execute("ROLLBACK");
  } catch (...) {
    p.in_transaction = p.TransactionOpen();
    throw;
  }
  p.in_transaction = false;
}

namespace {

using automation::In;
using automation::Method;
using automation::Opt;
using automation::OptRef;
using automation::PropertyGet;
using automation::PropertyPut;

// Scripts calling Execute reach ExecuteForScript, which takes the count by reference. Open's empty
// defaults make a call without arguments use the ConnectionString property. ExecuteBatch has no
// entry here, so it is not callable through this interface.
const automation::InterfaceInfo kConnectionInterface{
    u"_Connection",
    "{5b5d821c-2d7b-4012-aa25-07af7c560e64}",
    {1, 0},
    {
        PropertyGet(u"ConnectionString", &Connection::ConnectionString),
        PropertyPut(u"ConnectionString", &Connection::SetConnectionString, In(u"value")),
        PropertyGet(u"Provider", &Connection::Provider),
        PropertyPut(u"Provider", &Connection::SetProvider, In(u"value")),
        PropertyGet(u"CursorLocation", &Connection::CursorLocation),
        PropertyPut(u"CursorLocation", &Connection::SetCursorLocation, In(u"value")),
        PropertyGet(u"State", &Connection::State),
        automation::Sub(u"Open", &Connection::Open,
                        {Opt(u"ConnectionString", Variant(u"")), Opt(u"UserID", Variant(u"")),
                         Opt(u"Password", Variant(u"")), Opt(u"Options", Variant(int32_t{-1}))}),
        automation::Sub(u"Close", &Connection::Close),
        Method(u"Execute", &Connection::ExecuteForScript, automation::Obj(u"Recordset"),
               {In(u"CommandText"), OptRef(u"RecordsAffected"),
                Opt(u"Options", Variant(int32_t{-1}))}),
        Method(u"BeginTrans", &Connection::BeginTrans),
        automation::Sub(u"CommitTrans", &Connection::CommitTrans),
        automation::Sub(u"RollbackTrans", &Connection::RollbackTrans),
    }};

}  // namespace

// The local static is built once, on the first call, and callers share the reference. The last
// entry is how a new instance is made from the class information.
const automation::ClassInfo& Connection::Class() {
  static const automation::ClassInfo info{
      u"Connection",
      "{4897dccc-de0e-4a73-967d-2d101acafee6}",
      u"Data.Connection",
      {&kConnectionInterface},
      [] { return automation::ObjectRef(Connection::Create()); }};
  return info;
}

const automation::ClassInfo& Connection::class_info() const { return Class(); }

}  // namespace data
