/*
 * Copies each traced statement to the live recorders and then to the sink, if one is set.
 * Recorders enter and leave a process-wide list whose mutex also guards the sink, and a flag tells
 * TraceStatement when nobody listens. Locks are taken in one order, the list's first and then a
 * recorder's own.
 */
#include "data/StatementTrace.h"

#include <algorithm>
#include <atomic>

#include "automation/values/Unicode.h"

namespace data {
namespace {

struct Listeners {
  std::mutex mutex;
  std::vector<StatementRecorder*> recorders;
  StatementSink sink;
  std::atomic<bool> any{false};

  // Called with the mutex held after each change to the recorders or the sink, so that the flag
  // matches them.
  void Refresh() { any = !recorders.empty() || static_cast<bool>(sink); }
};

Listeners& TheListeners() {
  static Listeners* listeners = new Listeners;  // outlives every static recorder
  return *listeners;
}

}  // namespace

StatementRecorder::StatementRecorder() {
  Listeners& l = TheListeners();
  std::lock_guard lock(l.mutex);
  l.recorders.push_back(this);
  l.Refresh();
}

StatementRecorder::~StatementRecorder() {
  Listeners& l = TheListeners();
  std::lock_guard lock(l.mutex);
  l.recorders.erase(std::remove(l.recorders.begin(), l.recorders.end(), this), l.recorders.end());
  l.Refresh();
}

std::vector<TracedStatement> StatementRecorder::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<std::u16string> StatementRecorder::statements() const {
  std::lock_guard lock(mutex_);
  std::vector<std::u16string> out;
  for (const auto& e : entries_) out.push_back(e.sql);
  return out;
}

void StatementRecorder::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

void StatementRecorder::Add(TracedStatement statement) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(statement));
}

void SetStatementSink(StatementSink sink) {
  Listeners& l = TheListeners();
  std::lock_guard lock(l.mutex);
  l.sink = std::move(sink);
  l.Refresh();
}

void TraceStatement(std::u16string_view provider, std::string_view sql) {
  Listeners& l = TheListeners();
  // Read without the lock, so that an idle trace costs no conversion or copy.
  if (!l.any.load(std::memory_order_relaxed)) return;
  TracedStatement entry{std::u16string(provider), automation::FromUtf8(sql)};
  std::lock_guard lock(l.mutex);
  for (StatementRecorder* r : l.recorders) r->Add(entry);
  // Runs under the list's mutex, so a sink must not trace a statement or set a sink itself.
  if (l.sink) l.sink(entry);
}

}  // namespace data
