#include "data/ConnectionPool.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "data/internal/Provider.h"

namespace data {

namespace {

using Physical = std::unique_ptr<internal::PhysicalConnection>;

struct Idle {
  Physical connection;
  uint64_t released = 0;  // the pool's count of releases when it came back
};

}  // namespace

struct ConnectionPool::State {
  mutable std::mutex mutex;
  // A list left empty stays (its source is likely to come back soon) until
  // the next new connection is opened (DropUnusable), so that the map does
  // not keep every source ever opened.
  std::map<std::string, std::vector<Idle>> idle;  // oldest first
  size_t count = 0;
  uint64_t releases = 0;
  // The process the idle lists belong to; a child after fork finds the
  // parent's there and lets them go (ForgetInherited).
  int process = internal::CurrentProcess();
};

ConnectionPool::State& ConnectionPool::state() const {
  static State* state = [] {
    auto* made = new State;  // lives until exit; never destroyed under a late Close
    // The lock is held across fork, so that a child never inherits it held
    // by a thread that does not exist there. Idle SQLite handles are closed
    // first, here where that is safe: the child could not close them, and a
    // handle it merely leaves alone still carries this process's record of
    // its file locks, which its own handles on that file would then share.
    static State* forked = made;
    pthread_atfork(
        [] {
          forked->mutex.lock();
          for (auto& [key, list] : forked->idle) {
            for (size_t i = list.size(); i-- > 0;) {
              if (list[i].connection->provider() != u"SQLite") continue;
              list.erase(list.begin() + static_cast<ptrdiff_t>(i));
              --forked->count;
            }
          }
        },
        [] { forked->mutex.unlock(); }, [] { forked->mutex.unlock(); });
    return made;
  }();
  return *state;
}

namespace {

// After a fork: the idle connections are the parent's. They are abandoned,
// never used or closed here; called with the lock held.
void ForgetInherited(int& process, std::map<std::string, std::vector<Idle>>& idle, size_t& count) {
  if (process == internal::CurrentProcess()) return;
  for (auto& [key, list] : idle)
    for (Idle& entry : list) entry.connection->Abandon();
  idle.clear();
  count = 0;
  process = internal::CurrentProcess();
}

}  // namespace

ConnectionPool& ConnectionPool::Instance() {
  static ConnectionPool pool;
  static const pid_t owner = [] {
    std::atexit([] {
      if (getpid() == owner) CloseIdleConnections();
    });
    return getpid();
  }();
  return pool;
}

void CloseIdleConnections() { ConnectionPool::Instance().Clear(); }

std::unique_ptr<internal::PhysicalConnection> ConnectionPool::Acquire(const DataSource& source,
                                                                      const std::string& key) {
  State& s = state();
  for (;;) {
    Physical candidate;
    {
      std::lock_guard lock(s.mutex);
      ForgetInherited(s.process, s.idle, s.count);
      auto it = s.idle.find(key);
      if (it == s.idle.end() || it->second.empty()) break;
      candidate = std::move(it->second.back().connection);
      it->second.pop_back();
      --s.count;
    }
    // Checked outside the lock: for a server this may read from the socket.
    if (candidate->Usable(true)) return candidate;
  }
  DropUnusable();
  return source.engine == Engine::SQLite ? internal::OpenSqlite(source)
                                         : internal::OpenPostgres(source);
}

void ConnectionPool::Release(const std::string& key,
                             std::unique_ptr<internal::PhysicalConnection> connection) {
  if (!connection) return;
  if (connection->Inherited()) {
    connection->Abandon();
    return;
  }
  if (connection->in_transaction) {
    try {
      connection->Execute("ROLLBACK");
      connection->in_transaction = false;
    } catch (...) {
      return;  // dropped
    }
  }
  if (connection->broken() || !connection->Usable(false) || !connection->ResetSession()) return;
  Physical evicted;  // closed outside the lock: closing may write (a WAL checkpoint)
  State& s = state();
  std::lock_guard lock(s.mutex);
  ForgetInherited(s.process, s.idle, s.count);
  auto& list = s.idle[key];
  if (list.size() >= kMaxIdlePerSource) return;
  list.push_back({std::move(connection), ++s.releases});
  if (++s.count <= kMaxIdle) return;
  // Over the bound for all sources: the connection idle longest goes.
  auto oldest = s.idle.end();
  for (auto it = s.idle.begin(); it != s.idle.end(); ++it) {
    if (!it->second.empty() &&
        (oldest == s.idle.end() || it->second.front().released < oldest->second.front().released))
      oldest = it;
  }
  evicted = std::move(oldest->second.front().connection);
  oldest->second.erase(oldest->second.begin());
  --s.count;
}

void ConnectionPool::DropUnusable() {
  State& s = state();
  std::vector<Physical> dropped;
  std::lock_guard lock(s.mutex);
  ForgetInherited(s.process, s.idle, s.count);
  for (auto it = s.idle.begin(); it != s.idle.end();) {
    auto& list = it->second;
    for (size_t i = list.size(); i-- > 0;) {
      if (list[i].connection->Usable(true)) continue;
      dropped.push_back(std::move(list[i].connection));
      list.erase(list.begin() + static_cast<ptrdiff_t>(i));
      --s.count;
    }
    it = list.empty() ? s.idle.erase(it) : std::next(it);
  }
}

void ConnectionPool::Clear() {
  std::map<std::string, std::vector<Idle>> old;
  {
    std::lock_guard lock(state().mutex);
    ForgetInherited(state().process, state().idle, state().count);
    old.swap(state().idle);
    state().count = 0;
  }
}

size_t ConnectionPool::IdleCount() const {
  std::lock_guard lock(state().mutex);
  ForgetInherited(state().process, state().idle, state().count);
  return state().count;
}

}  // namespace data
