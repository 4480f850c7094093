#include "automation/platform/Platform.h"

#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>

#include "automation/platform/internal/SharedSlot.h"
#include "automation/values/Unicode.h"

namespace automation {

namespace {

constexpr double kSecondsPerDay = 86400.0;

// Local wall-clock time in whole seconds, as the automation clock reads it.
class SystemClock : public Clock {
 public:
  Date Now() override {
    time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) == nullptr) return Date{};
    DateParts parts;
    parts.year = local.tm_year + 1900;
    parts.month = local.tm_mon + 1;
    parts.day = local.tm_mday;
    parts.hour = local.tm_hour;
    parts.minute = local.tm_min;
    parts.second = std::min(local.tm_sec, 59);  // a leap second reads as :59
    return MakeDate(parts).value_or(Date{});
  }

  // Sleeps in short chunks and re-reads the clock, so that a change of the
  // wall clock (or of daylight saving) cannot stretch the wait.
  void SleepUntil(Date until) override {
    if (!std::isfinite(until.days)) return;
    constexpr double kChunkSeconds = 0.2;
    for (;;) {
      double remaining = (until.days - Now().days) * kSecondsPerDay;
      if (remaining <= 0) return;
      double chunk = std::clamp(remaining, 0.001, kChunkSeconds);
      std::this_thread::sleep_for(std::chrono::duration<double>(chunk));
    }
  }
};

SystemClock& TheSystemClock() {
  static SystemClock clock;
  return clock;
}

internal::SharedSlot<Clock>& InstalledClock() {
  static internal::SharedSlot<Clock> clock;
  return clock;
}

}  // namespace

Date Now() {
  std::shared_ptr<Clock> clock = InstalledClock().Load();
  return clock ? clock->Now() : TheSystemClock().Now();
}

void SleepUntil(Date until) {
  std::shared_ptr<Clock> clock = InstalledClock().Load();
  if (clock) {
    clock->SleepUntil(until);
  } else {
    TheSystemClock().SleepUntil(until);
  }
}

void SetClock(std::shared_ptr<Clock> clock) { InstalledClock().Store(std::move(clock)); }

struct FixedClock::State {
  std::mutex mutex;
  Date now;
};

FixedClock::FixedClock(Date now) : state_(std::make_shared<State>()) { state_->now = now; }

Date FixedClock::Now() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->now;
}

void FixedClock::SleepUntil(Date until) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (until > state_->now) state_->now = until;
}

void FixedClock::Set(Date now) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->now = now;
}

void FixedClock::Advance(double seconds) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->now.days += seconds / kSecondsPerDay;
}

// ---- the shared pseudo-random sequence ----

namespace {

// xoshiro256**: small state, fast, passes the usual statistical batteries,
// and any 64-bit seed expands (through splitmix64) into a good state.
class Xoshiro256 {
 public:
  void Seed(uint64_t seed) {
    for (uint64_t& word : s_) {
      seed += 0x9e3779b97f4a7c15ULL;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      word = z ^ (z >> 31);
    }
  }

  uint64_t Next() {
    const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }

 private:
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t s_[4] = {};
};

struct RandomState {
  std::mutex mutex;
  Xoshiro256 generator;
  RandomState() {
    std::random_device device;
    generator.Seed((uint64_t{device()} << 32) ^ device());
  }
};

RandomState& TheRandomState() {
  static RandomState state;
  return state;
}

}  // namespace

double NextRandom() {
  RandomState& state = TheRandomState();
  uint64_t bits;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    bits = state.generator.Next();
  }
  // The top 53 bits give every representable multiple of 2^-53 in [0, 1).
  return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

void SeedRandom(uint64_t seed) {
  RandomState& state = TheRandomState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.generator.Seed(seed);
}

// ---- beep ----

namespace {
std::atomic<uint64_t> beep_count{0};
}

void Beep() {
  beep_count.fetch_add(1, std::memory_order_relaxed);
  if (isatty(STDERR_FILENO)) {
    ssize_t written = write(STDERR_FILENO, "\a", 1);
    (void)written;  // a bell that cannot be rung is not an error
  }
}

uint64_t BeepCount() { return beep_count.load(std::memory_order_relaxed); }

// ---- application event log ----

namespace {

struct EventLogState {
  std::mutex mutex;
  std::shared_ptr<const EventSink> sink;
  std::string ident;  // openlog keeps a pointer to it
};

EventLogState& TheEventLog() {
  static EventLogState state;
  return state;
}

int SyslogPriority(EventType type) {
  switch (type) {
    case EventType::Warning:
      return LOG_WARNING;
    case EventType::Error:
      return LOG_ERR;
    case EventType::Information:
      break;
  }
  return LOG_INFO;
}

// syslog stops at a NUL; show it rather than lose the rest of the entry.
std::string ForSyslog(std::u16string_view text) {
  std::string utf8 = ToUtf8(text);
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void LogEvent(EventType type, std::u16string_view source, std::u16string_view message) {
  EventLogState& log = TheEventLog();
  std::shared_ptr<const EventSink> sink;
  {
    std::lock_guard<std::mutex> lock(log.mutex);
    sink = log.sink;
  }
  if (sink) {
    (*sink)(type, source, message);  // outside the lock: a sink may log again
    return;
  }
  std::string text = ForSyslog(message);
  std::lock_guard<std::mutex> lock(log.mutex);
  log.ident = ForSyslog(source);
  openlog(log.ident.c_str(), LOG_PID, LOG_USER);
  syslog(SyslogPriority(type), "%s", text.c_str());
  closelog();
}

void SetEventSink(EventSink sink) {
  EventLogState& log = TheEventLog();
  std::shared_ptr<const EventSink> installed;
  if (sink) installed = std::make_shared<const EventSink>(std::move(sink));
  std::lock_guard<std::mutex> lock(log.mutex);
  log.sink = std::move(installed);
}

}  // namespace automation
