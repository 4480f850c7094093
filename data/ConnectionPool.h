// The pool of physical connections, one list of idle connections per data
// source (engine, parameters and credentials). Connection.Open takes one from
// the pool or opens a new one; Connection.Close gives it back, and its session
// is reset there (PhysicalConnection::ResetSession), so that a connection
// handed out again behaves as a fresh one. A connection that failed, that is
// still inside a transaction that cannot be rolled back, or whose session
// cannot be reset, is dropped, never handed out again; idle ones are checked
// before they are handed out, and all of them whenever a new connection must
// be opened, so that handles on files that are gone are closed. At most
// kMaxIdle connections stay idle in all; beyond that the one idle longest is
// closed.
//
// A PostgreSQL source has at most its Max Pool Size connections open in this
// process, idle and lent out together; a caller that finds them all lent out
// waits, behind those that came before it, until one comes back or closes,
// and fails with kCannotConnect once its Pool Timeout has passed. A thread
// that already holds one of the source's connections never waits: it gets
// an idle one or a new one at once, past the cap if need be (closed when it
// comes back while the source is over its cap), since it might otherwise
// wait for itself.
//
// A source's record (its idle list, counts and queue) goes once none of its
// connections is open and nobody waits for one, so that a process opening
// many distinct sources keeps no trace of those it is done with.
//
// The pool is process-wide and safe to use from many threads at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "data/DataSource.h"

namespace data {
namespace internal {
class PhysicalConnection;
class PoolAccess;
}  // namespace internal

class ConnectionPool {
 public:
  static ConnectionPool& Instance();

  // Closes every idle connection (tests, and hosts that shut down).
  void Clear();
  size_t IdleCount() const;
  // Sources that have a connection open or a caller waiting (tests).
  size_t SourceCount() const;

  static constexpr size_t kMaxIdlePerSource = 16;
  static constexpr size_t kMaxIdle = 32;

  struct State;  // ConnectionPool.cpp

 private:
  // Connection.Open and Close, through internal::PoolAccess.
  friend class internal::PoolAccess;
  // A usable connection for `source` (pooled under its pool_key); raises
  // kCannotConnect.
  std::unique_ptr<internal::PhysicalConnection> Acquire(const DataSource& source);
  // Takes the connection back for reuse under `key`, or drops it.
  void Release(const std::string& key, std::unique_ptr<internal::PhysicalConnection> connection);

  ConnectionPool() = default;
  // Closes the idle connections that can no longer be used.
  void DropUnusable();
  State& state() const;
};

// Closes every idle pooled connection of this process (ConnectionPool::Clear):
// a host that is done with its data sources calls it, so that an SQLite file
// is checkpointed and whole. It also runs when the process exits; a forked
// child leaves what it inherited alone.
void CloseIdleConnections();

}  // namespace data
