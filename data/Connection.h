// Connection is one open session with a database, reached through a data
// source text (data/DataSource.h). Scripts create it as "Data.Connection".
// Open takes a physical connection from the pool (data/ConnectionPool.h);
// Close, or releasing the last reference, gives it back. With Provider set to
// "MSDataShape" before Open, the connection also understands SHAPE commands
// (data/ShapeCommand.h) over the provider the data source text names.
//
// A Connection lives on the thread that created it: every member refuses
// calls from other threads (automation::Object::CheckThread).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "automation/hosting/Object.h"
#include "automation/values/Variant.h"
#include "data/DataSource.h"

namespace data {

namespace internal {
class ConnectionAccess;
class PhysicalConnection;
}  // namespace internal
class Recordset;

class Connection : public automation::Object {
 public:
  static std::shared_ptr<Connection> Create();
  Connection();
  ~Connection() override;
  const automation::ClassInfo& class_info() const override;
  static const automation::ClassInfo& Class();

  // An empty connection string means the ConnectionString property. A user
  // and password, when not empty, override those of the text. Raises
  // kObjectOpen when already open, kBadDataSource, kCannotConnect.
  void Open(const std::u16string& connection_string = {}, const std::u16string& user_id = {},
            const std::u16string& password = {}, int32_t options = -1);
  // Raises kObjectClosed when not open.
  void Close();
  int32_t State();

  // "" until set or opened; after Open the provider in use ("SQLite",
  // "PostgreSQL", or "MSDataShape" for a shape connection).
  std::u16string Provider();
  void SetProvider(const std::u16string& provider);  // raises kObjectOpen when open
  int32_t CursorLocation();
  void SetCursorLocation(int32_t location);
  std::u16string ConnectionString();
  void SetConnectionString(const std::u16string& text);

  // Runs a command. Statements that return rows give an open, client-side,
  // read-only recordset on this connection; others a closed recordset.
  // `records_affected`, when given, receives the count (-1 for queries).
  // `params` are the values of the text's `?` placeholders, in order; a
  // count that differs raises kBadArgument before anything runs.
  std::shared_ptr<Recordset> Execute(const std::u16string& command,
                                     int32_t* records_affected = nullptr, int32_t options = -1,
                                     std::span<const automation::Variant> params = {});

  // Runs statements that take no parameters, in order, and gives a
  // recordset for each: open, client-side and read-only with its rows, or
  // closed for a statement that returns none. The first failure raises and
  // runs none after it. On PostgreSQL a batch of plain reads takes one
  // round trip.
  std::vector<std::shared_ptr<Recordset>> ExecuteBatch(std::span<const std::u16string> commands);

  // One level of transaction; raises kTransactionState for a second
  // BeginTrans or a Commit/Rollback outside a transaction.
  int32_t BeginTrans();
  void CommitTrans();
  void RollbackTrans();

  // Late-bound forms. An array where the count goes is a misplaced list of
  // parameter values (those go to a Command): raises 13.
  std::shared_ptr<Recordset> ExecuteForScript(const std::u16string& command,
                                              automation::Variant& records_affected,
                                              int32_t options);

 private:
  friend class internal::ConnectionAccess;  // data/internal/Access.h

  // Raises kObjectClosed when the connection is not open.
  internal::PhysicalConnection& Physical();
  void ReleasePhysical();

  std::u16string provider_;
  std::u16string connection_string_;
  int32_t cursor_location_ = 2;  // adUseServer
  bool shape_ = false;
  std::u16string open_provider_;
  std::shared_ptr<const DataSource> source_;  // while open
  std::unique_ptr<internal::PhysicalConnection> physical_;
};

}  // namespace data
