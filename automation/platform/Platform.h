// Platform services that components use and tests replace: the clock, the
// shared pseudo-random sequence, the beep and the application event log.
// None of them is configured from environment variables.
//
// Every function here may be called from any thread. Installing a
// replacement is meant for test set-up and host start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "automation/values/Date.h"

namespace automation {

// ---- clock ----

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date Now() = 0;  // local date and time
  // Blocks the calling thread until Now() has reached `until`, without
  // spinning. A fixed clock advances itself instead of sleeping.
  virtual void SleepUntil(Date until) = 0;
};

// The local date and time from the installed clock; the system clock reads
// whole seconds, as automation clients expect of Now.
Date Now();
// Returns at once for a time already reached or not finite.
void SleepUntil(Date until);
// Installs `clock` for the whole process; nullptr restores the system clock.
void SetClock(std::shared_ptr<Clock> clock);

// A clock that stands still until told to move; SleepUntil() moves it.
class FixedClock : public Clock {
 public:
  explicit FixedClock(Date now);
  Date Now() override;
  void SleepUntil(Date until) override;
  void Set(Date now);
  void Advance(double seconds);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// ---- the shared pseudo-random sequence ----

// The next value of the process-wide sequence, uniform in [0, 1), a multiple
// of 2^-53. The generator is xoshiro256**, seeded from std::random_device at
// start-up; a seed is expanded into its state with splitmix64.
double NextRandom();
// Restarts the sequence from `seed`; the same seed gives the same values.
void SeedRandom(uint64_t seed);

// ---- beep ----

// Sounds the terminal bell when standard error is a terminal; always counts.
void Beep();
uint64_t BeepCount();

// ---- application event log ----

enum class EventType { Information, Warning, Error };

// Writes an entry to the system log (syslog) unless a sink is installed.
void LogEvent(EventType type, std::u16string_view source, std::u16string_view message);
using EventSink =
    std::function<void(EventType type, std::u16string_view source, std::u16string_view message)>;
// Installs a sink that receives every entry instead of syslog; an empty
// function restores syslog.
void SetEventSink(EventSink sink);

}  // namespace automation
