#include "data/ConnectionPool.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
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

// One source's record: its connections that are open (idle or lent out),
// the thread each lent one went to, and the callers waiting for one, first
// come first served. It goes once nothing is open and nobody waits.
struct Lane {
  size_t cap = SIZE_MAX;
  size_t open = 0;
  std::vector<Idle> idle;  // oldest first
  std::vector<std::pair<const internal::PhysicalConnection*, std::thread::id>> lent;
  uint64_t next_ticket = 0;
  std::deque<uint64_t> waiting;

  bool Holds(std::thread::id thread) const {
    return std::any_of(lent.begin(), lent.end(), [&](const auto& l) { return l.second == thread; });
  }
};

using Lanes = std::map<std::string, Lane>;

void EraseIfUnused(Lanes& lanes, Lanes::iterator it) {
  if (it->second.open == 0 && it->second.waiting.empty()) lanes.erase(it);
}

}  // namespace

struct ConnectionPool::State {
  mutable std::mutex mutex;
  Lanes lanes;
  size_t count = 0;  // idle connections of all sources
  uint64_t releases = 0;
  // A connection came back or closed. A child after fork makes it anew in
  // place: the parent's may count waiters that the child does not have.
  std::condition_variable freed;
  // The process the records belong to; a child after fork finds the
  // parent's there and lets them go (ForgetInherited).
  int process = internal::CurrentProcess();

  // Takes out the idle connection given back last; unusable ones on the way
  // go to `unusable`, to be closed once the lock is let go.
  Physical TakeIdle(Lane& lane, std::vector<Physical>& unusable) {
    while (!lane.idle.empty()) {
      Physical candidate = std::move(lane.idle.back().connection);
      lane.idle.pop_back();
      --count;
      // For a server this polls the socket without waiting.
      if (candidate->Usable(true)) return candidate;
      unusable.push_back(std::move(candidate));
      --lane.open;
    }
    return nullptr;
  }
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
          for (auto it = forked->lanes.begin(); it != forked->lanes.end();) {
            Lane& lane = it->second;
            for (size_t i = lane.idle.size(); i-- > 0;) {
              if (lane.idle[i].connection->provider() != u"SQLite") continue;
              lane.idle.erase(lane.idle.begin() + static_cast<ptrdiff_t>(i));
              --forked->count;
              --lane.open;
            }
            EraseIfUnused(forked->lanes, it++);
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
  for (auto& [key, lane] : s.lanes)
    for (Idle& entry : lane.idle) entry.connection->Abandon();
  // The parent's connections and waiters are not this process's.
  s.lanes.clear();
  s.count = 0;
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
  const std::thread::id me = std::this_thread::get_id();
  std::vector<Physical> unusable;  // closed after the lock is let go
  {
    std::unique_lock lock(s.mutex);
    ForgetInherited(s);
    Lane& lane = s.lanes[key];
    lane.cap = source.engine == Engine::SQLite ? SIZE_MAX : source.max_pool_size;
    if (lane.Holds(me)) {
      // A thread that holds one never queues for another, past the cap if
      // need be: it would wait for itself. The extra one closes when given
      // back.
      if (Physical idle = s.TakeIdle(lane, unusable)) {
        lane.lent.emplace_back(idle.get(), me);
        return idle;
      }
      ++lane.open;
    } else {
      const uint64_t ticket = lane.next_ticket++;
      lane.waiting.push_back(ticket);
      const auto deadline = std::chrono::steady_clock::now() +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(source.pool_timeout_seconds));
      for (;;) {
        if (lane.waiting.front() == ticket) {
          if (Physical idle = s.TakeIdle(lane, unusable)) {
            lane.waiting.pop_front();
            lane.lent.emplace_back(idle.get(), me);
            s.freed.notify_all();
            return idle;
          }
          if (lane.open < lane.cap) {
            ++lane.open;
            lane.waiting.pop_front();
            s.freed.notify_all();
            break;
          }
        }
        if (s.freed.wait_until(lock, deadline) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
          std::erase(lane.waiting, ticket);
          const size_t cap = lane.cap;
          EraseIfUnused(s.lanes, s.lanes.find(key));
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
  }
  // Counted as open above, so the record stays while the connection opens.
  unusable.clear();
  Physical opened;
  try {
    DropUnusable();
    opened = source.engine == Engine::SQLite ? internal::OpenSqlite(source)
                                             : internal::OpenPostgres(source);
  } catch (...) {
    std::lock_guard lock(s.mutex);
    ForgetInherited(s);
    if (auto it = s.lanes.find(key); it != s.lanes.end()) {
      --it->second.open;
      EraseIfUnused(s.lanes, it);
    }
    s.freed.notify_all();
    throw;
  }
  std::lock_guard lock(s.mutex);
  // Counted as open, the record is there (a child after fork has no thread
  // that was opening).
  if (auto it = s.lanes.find(key); it != s.lanes.end())
    it->second.lent.emplace_back(opened.get(), me);
  return opened;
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
  auto it = s.lanes.find(key);
  if (it == s.lanes.end()) {
    evicted = std::move(connection);  // lent before the records were cleared
    return;
  }
  Lane& lane = it->second;
  std::erase_if(lane.lent, [&](const auto& l) { return l.first == connection.get(); });
  if (!keep || lane.open > lane.cap || lane.idle.size() >= kMaxIdlePerSource) {
    evicted = std::move(connection);
    --lane.open;
    EraseIfUnused(s.lanes, it);
    return;
  }
  lane.idle.push_back({std::move(connection), ++s.releases});
  if (++s.count <= kMaxIdle) return;
  // Over the bound for all sources: the connection idle longest goes.
  auto oldest = s.lanes.end();
  for (auto i = s.lanes.begin(); i != s.lanes.end(); ++i) {
    if (!i->second.idle.empty() &&
        (oldest == s.lanes.end() ||
         i->second.idle.front().released < oldest->second.idle.front().released))
      oldest = i;
  }
  auto& list = oldest->second.idle;
  evicted = std::move(list.front().connection);
  list.erase(list.begin());
  --s.count;
  --oldest->second.open;
  EraseIfUnused(s.lanes, oldest);
}

void ConnectionPool::DropUnusable() {
  State& s = state();
  std::vector<Physical> dropped;
  std::lock_guard lock(s.mutex);
  ForgetInherited(s);
  for (auto it = s.lanes.begin(); it != s.lanes.end();) {
    auto& list = it->second.idle;
    for (size_t i = list.size(); i-- > 0;) {
      if (list[i].connection->Usable(true)) continue;
      dropped.push_back(std::move(list[i].connection));
      list.erase(list.begin() + static_cast<ptrdiff_t>(i));
      --s.count;
      --it->second.open;
      s.freed.notify_all();
    }
    EraseIfUnused(s.lanes, it++);
  }
}

void ConnectionPool::Clear() {
  State& s = state();
  std::vector<Physical> old;
  std::lock_guard lock(s.mutex);
  ForgetInherited(s);
  for (auto it = s.lanes.begin(); it != s.lanes.end();) {
    for (Idle& entry : it->second.idle) old.push_back(std::move(entry.connection));
    it->second.open -= it->second.idle.size();
    it->second.idle.clear();
    EraseIfUnused(s.lanes, it++);
  }
  s.count = 0;
  s.freed.notify_all();
}

size_t ConnectionPool::IdleCount() const {
  std::lock_guard lock(state().mutex);
  ForgetInherited(state());
  return state().count;
}

size_t ConnectionPool::SourceCount() const {
  std::lock_guard lock(state().mutex);
  ForgetInherited(state());
  return state().lanes.size();
}

}  // namespace data
