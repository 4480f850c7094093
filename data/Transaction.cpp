/*
 * Passes each step to the Connection, with open_ telling the destructor whether a rollback is
 * still due.
 */
#include "data/Transaction.h"

namespace data {

Transaction::Transaction(Connection& connection) : connection_(connection) {
  connection_.BeginTrans();
}

Transaction::~Transaction() {
  if (!open_) return;
  try {
    connection_.RollbackTrans();
  } catch (...) {
  }
}

void Transaction::Commit() {
  connection_.CommitTrans();
  open_ = false;
}

void Transaction::Rollback() {
  // Cleared first, so that a rollback that raises is not repeated by the destructor.
  open_ = false;
  connection_.RollbackTrans();
}

}  // namespace data
