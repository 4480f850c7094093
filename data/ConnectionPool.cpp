#include "data/ConnectionPool.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "automation/values/Unicode.h"
#include "data/DataError.h"
#include "data/internal/Provider.h"

namespace data {

namespace {

using Physical = std::unique_ptr<internal::PhysicalConnection>;

struct Idle {
  Physical connection;
  uint64_t released = 0;  // the pool's count of releases when it came back
};

// The connections of one source that are open (idle or lent out), and the
// callers waiting for one, first come first served.
struct Lane {
  size_t open = 0;
  uint64_t next_ticket = 0;
  std::deque<uint64_t> waiting;
};

// One connection of `key` is closed (or never came): the next waiter may
// open one.
void Closed(std::map<std::string, Lane>& lanes, const std::string& key) {
  auto it = lanes.find(key);
  if (it != lanes.end() && it->second.open > 0) --it->second.open;
}

}  // namespace

struct ConnectionPool::State {
  mutable std::mutex mutex;
  // A list left empty stays (its source is likely to come back soon) until
  // the next new connection is opened (DropUnusable), so that the map does
  // not keep every source ever opened.
  std::map<std::string, std::vector<Idle>> idle;  // oldest first
  size_t count = 0;
  uint64_t releases = 0;
  std::map<std::string, Lane> lanes;
  // A connection came back or closed. A child after fork makes it anew in
  // place: the parent's may count waiters that the child does not have.
  std::condition_variable freed;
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
              Closed(forked->lanes, key);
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
void ForgetInherited(ConnectionPool::State& s) {
  if (s.process == internal::CurrentProcess()) return;
  for (auto& [key, list] : s.idle)
    for (Idle& entry : list) entry.connection->Abandon();
  s.idle.clear();
  s.count = 0;
  // The parent's connections and waiters are not this process's.
  s.lanes.clear();
  new (&s.freed) std::condition_variable;
  s.process = internal::CurrentProcess();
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

std::unique_ptr<internal::PhysicalConnection> ConnectionPool::Acquire(const DataSource& source) {
  const std::string& key = source.pool_key;
  State& s = state();
  const size_t cap = source.engine == Engine::SQLite ? SIZE_MAX : source.max_pool_size;
  std::vector<Physical> unusable;  // closed after the lock is let go
  {
    std::unique_lock lock(s.mutex);
    ForgetInherited(s);
    Lane& lane = s.lanes[key];
    const uint64_t ticket = lane.next_ticket++;
    lane.waiting.push_back(ticket);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(source.pool_timeout_seconds));
    for (;;) {
      if (lane.waiting.front() == ticket) {
        auto it = s.idle.find(key);
        while (it != s.idle.end() && !it->second.empty()) {
          Physical candidate = std::move(it->second.back().connection);
          it->second.pop_back();
          --s.count;
          // For a server this polls the socket without waiting.
          if (candidate->Usable(true)) {
            lane.waiting.pop_front();
            s.freed.notify_all();
            return candidate;
          }
          unusable.push_back(std::move(candidate));
          --lane.open;
        }
        if (lane.open < cap) {
          ++lane.open;
          lane.waiting.pop_front();
          s.freed.notify_all();
          break;
        }
      }
      if (s.freed.wait_until(lock, deadline) == std::cv_status::timeout &&
          std::chrono::steady_clock::now() >= deadline) {
        std::erase(lane.waiting, ticket);
        s.freed.notify_all();
        lock.unlock();
        unusable.clear();
        Raise(kCannotConnect,
              u"No connection to the data source came free within the Pool Timeout: all " +
                  automation::FromUtf8(std::to_string(cap)) +
                  u" that Max Pool Size allows are in use");
      }
    }
  }
  unusable.clear();
  try {
    DropUnusable();
    return source.engine == Engine::SQLite ? internal::OpenSqlite(source)
                                           : internal::OpenPostgres(source);
  } catch (...) {
    std::lock_guard lock(s.mutex);
    Closed(s.lanes, key);
    s.freed.notify_all();
    throw;
  }
}

void ConnectionPool::Release(const std::string& key,
                             std::unique_ptr<internal::PhysicalConnection> connection) {
  if (!connection) return;
  if (connection->Inherited()) {
    connection->Abandon();
    return;
  }
  bool keep = true;
  if (connection->in_transaction) {
    try {
      connection->Execute("ROLLBACK");
      connection->in_transaction = false;
    } catch (...) {
      keep = false;
    }
  }
  keep = keep && !connection->broken() && connection->Usable(false) && connection->ResetSession();
  Physical evicted;  // closed outside the lock: closing may write (a WAL checkpoint)
  State& s = state();
  std::lock_guard lock(s.mutex);
  ForgetInherited(s);
  s.freed.notify_all();
  auto& list = s.idle[key];
  if (!keep || list.size() >= kMaxIdlePerSource) {
    evicted = std::move(connection);
    Closed(s.lanes, key);
    return;
  }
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
  Closed(s.lanes, oldest->first);
}

void ConnectionPool::DropUnusable() {
  State& s = state();
  std::vector<Physical> dropped;
  std::lock_guard lock(s.mutex);
  ForgetInherited(s);
  for (auto it = s.idle.begin(); it != s.idle.end();) {
    auto& list = it->second;
    for (size_t i = list.size(); i-- > 0;) {
      if (list[i].connection->Usable(true)) continue;
      dropped.push_back(std::move(list[i].connection));
      list.erase(list.begin() + static_cast<ptrdiff_t>(i));
      --s.count;
      Closed(s.lanes, it->first);
      s.freed.notify_all();
    }
    it = list.empty() ? s.idle.erase(it) : std::next(it);
  }
}

void ConnectionPool::Clear() {
  std::map<std::string, std::vector<Idle>> old;
  {
    std::lock_guard lock(state().mutex);
    ForgetInherited(state());
    old.swap(state().idle);
    state().count = 0;
    for (const auto& [key, list] : old)
      for (size_t i = 0; i < list.size(); ++i) Closed(state().lanes, key);
    state().freed.notify_all();
  }
}

size_t ConnectionPool::IdleCount() const {
  std::lock_guard lock(state().mutex);
  ForgetInherited(state());
  return state().count;
}

}  // namespace data
