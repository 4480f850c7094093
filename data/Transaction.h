// Transaction is one transaction on an open Connection: the constructor
// begins it (BeginTrans) and the destructor rolls it back unless Commit or
// Rollback ended it, so that an early return or an exception cannot leave it
// open on a connection that is used again.
//
// Used on the connection's thread, for no longer than the connection lives.
#pragma once

#include "data/Connection.h"

namespace data {

class Transaction {
 public:
  // Raises as BeginTrans does (kObjectClosed, kTransactionState).
  explicit Transaction(Connection& connection);
  // Rolls back a transaction still open; an error then (a connection lost)
  // is not raised, since the engine has ended the transaction anyway.
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // As CommitTrans and RollbackTrans. A Commit that raises leaves the
  // transaction to the destructor, which rolls back what the engine still
  // holds open.
  void Commit();
  void Rollback();

 private:
  Connection& connection_;
  bool open_ = true;
};

}  // namespace data
