#include "data/ConnectionPool.h"

#include <map>
#include <mutex>
#include <vector>

#include "data/internal/Provider.h"

namespace data {

struct ConnectionPool::State {
  mutable std::mutex mutex;
  std::map<std::string, std::vector<std::unique_ptr<internal::PhysicalConnection>>> idle;
};

ConnectionPool::State& ConnectionPool::state() const {
  static State* state = new State;  // lives until exit; never destroyed under a late Close
  return *state;
}

ConnectionPool& ConnectionPool::Instance() {
  static ConnectionPool pool;
  return pool;
}

std::unique_ptr<internal::PhysicalConnection> ConnectionPool::Acquire(const DataSource& source,
                                                                      const std::string& key) {
  State& s = state();
  for (;;) {
    std::unique_ptr<internal::PhysicalConnection> candidate;
    {
      std::lock_guard lock(s.mutex);
      auto it = s.idle.find(key);
      if (it == s.idle.end() || it->second.empty()) break;
      candidate = std::move(it->second.back());
      it->second.pop_back();
    }
    // Checked outside the lock: for a server this may read from the socket.
    if (candidate->Usable(true)) return candidate;
  }
  return source.engine == Engine::SQLite ? internal::OpenSqlite(source)
                                         : internal::OpenPostgres(source);
}

void ConnectionPool::Release(const std::string& key,
                             std::unique_ptr<internal::PhysicalConnection> connection) {
  if (!connection) return;
  if (connection->in_transaction) {
    try {
      connection->Execute("ROLLBACK");
      connection->in_transaction = false;
    } catch (...) {
      return;  // dropped
    }
  }
  if (connection->broken() || !connection->Usable(false)) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto& list = s.idle[key];
  if (list.size() < kMaxIdlePerSource) list.push_back(std::move(connection));
}

void ConnectionPool::Clear() {
  std::map<std::string, std::vector<std::unique_ptr<internal::PhysicalConnection>>> old;
  {
    std::lock_guard lock(state().mutex);
    old.swap(state().idle);
  }
}

size_t ConnectionPool::IdleCount() const {
  std::lock_guard lock(state().mutex);
  size_t n = 0;
  for (const auto& [k, list] : state().idle) n += list.size();
  return n;
}

}  // namespace data
