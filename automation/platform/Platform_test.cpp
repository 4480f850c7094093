/*
 * Exercises the replaceable platform services through their process-wide functions: clock, random
 * sequence, beep counter and event log. Their state outlives a test, so each group guards against
 * leftovers in its own way. The clock fixture restores the system clock, the random tests seed
 * before drawing, the beep test compares with an earlier count, and the log tests remove their
 * sink.
 */
#include "automation/platform/Platform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "automation/testing/TestDates.h"

namespace automation {
namespace {

using testing::At;

// Restores the system clock even when an assertion ended the test early; a fixed clock left behind
// would stand still for later tests.
class ClockTest : public ::testing::Test {
 protected:
  void TearDown() override { SetClock(nullptr); }
};

TEST_F(ClockTest, SystemClockReadsLocalTimeInWholeSeconds) {
  Date now = Now();
  time_t t = time(nullptr);
  struct tm local {};
  localtime_r(&t, &local);
  // Only the date is compared, because the second may change between the two clock reads.
  DateParts parts = SplitDate(now).value();
  EXPECT_EQ(parts.year, local.tm_year + 1900);
  EXPECT_EQ(parts.month, local.tm_mon + 1);
  EXPECT_EQ(parts.day, local.tm_mday);
  double seconds = TimeOfDay(now) * 86400;
  // A Date is a fraction of a day, so a whole second comes back with a tiny rounding error.
  EXPECT_NEAR(seconds, std::round(seconds), 1e-4);
}

TEST_F(ClockTest, FixedClockStandsStillAndMovesWhenTold) {
  auto clock = std::make_shared<FixedClock>(At(2001, 3, 7, 14, 5, 9));
  SetClock(clock);
  EXPECT_EQ(Now(), At(2001, 3, 7, 14, 5, 9));
  clock->Advance(60);
  // Compared with a tolerance because 60/86400 of a day has no exact binary form.
  EXPECT_NEAR(Now().days, At(2001, 3, 7, 14, 6, 9).days, 1e-9);
  SleepUntil(At(2001, 3, 8));  // returns at once, with the clock moved on
  EXPECT_EQ(Now(), At(2001, 3, 8));
  SleepUntil(At(2001, 3, 7));  // never moves backwards
  EXPECT_EQ(Now(), At(2001, 3, 8));
  clock->Set(At(1999, 1, 1));
  EXPECT_EQ(Now(), At(1999, 1, 1));
  SetClock(nullptr);
  EXPECT_GT(Now(), At(2020, 1, 1));
}

TEST_F(ClockTest, SystemSleepReturnsForPastAndInvalidTimes) {
  SleepUntil(Date{0});
  // NaN never compares as reached, so the system clock's sleep loop would not end without its
  // check for finite values.
  SleepUntil(Date{std::nan("")});
  SleepUntil(Date{-INFINITY});
  // One second ahead of a clock that reads whole seconds, so the real wait is at most about a
  // second.
  Date target{Now().days + 1.0 / 86400};
  SleepUntil(target);
  EXPECT_GE(Now(), target);
}

TEST(RandomTest, ReseedingReproducesTheSequence) {
  SeedRandom(42);
  std::vector<double> first;
  for (int i = 0; i < 100; ++i) first.push_back(NextRandom());
  SeedRandom(42);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(NextRandom(), first[i]);
  SeedRandom(43);
  EXPECT_NE(NextRandom(), first[0]);
}

TEST(RandomTest, ValuesAreUniformInUnitInterval) {
  SeedRandom(7);
  int buckets[10] = {};
  const int n = 100000;
  for (int i = 0; i < n; ++i) {
    double v = NextRandom();
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
    ++buckets[static_cast<int>(v * 10)];
  }
  // About 10000 values are expected per bucket, give or take 1000. The fixed seed makes the counts
  // the same on each run.
  for (int count : buckets) EXPECT_NEAR(count, n / 10, n / 100);
}

TEST(RandomTest, ThreadsShareOneSequenceWithoutRepeats) {
  SeedRandom(1);
  std::vector<double> expected;
  for (int i = 0; i < 4000; ++i) expected.push_back(NextRandom());
  SeedRandom(1);
  // Sized before the threads start, and each thread appends only to its own vector, so the test
  // needs no lock.
  std::vector<std::vector<double>> drawn(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) drawn[t].push_back(NextRandom());
    });
  }
  for (auto& t : threads) t.join();
  // Which thread gets which value depends on scheduling, so the draws are compared as multisets,
  // without regard to order.
  std::multiset<double> all, want(expected.begin(), expected.end());
  for (auto& values : drawn) all.insert(values.begin(), values.end());
  EXPECT_EQ(all, want);  // every value drawn once, none lost or duplicated
}

TEST(BeepTest, CountsEveryBeep) {
  uint64_t before = BeepCount();
  Beep();
  Beep();
  EXPECT_EQ(BeepCount(), before + 2);
}

TEST(EventLogTest, SinkReceivesEntriesUntilRemoved) {
  struct Entry {
    EventType type;
    std::u16string source, message;
  };
  std::vector<Entry> entries;
  // The sink refers to the local entries, so it must be removed before the test returns. It copies
  // the texts because the views need not outlive the call.
  SetEventSink([&](EventType type, std::u16string_view source, std::u16string_view message) {
    entries.push_back({type, std::u16string(source), std::u16string(message)});
  });
  LogEvent(EventType::Error, u"Vendaro", u"Could not connect");
  // The explicit length keeps the NUL and the b behind it in the message.
  LogEvent(EventType::Information, u"Kestrum", std::u16string(u"a\0b", 3));
  SetEventSink(nullptr);
  LogEvent(EventType::Warning, u"automation_test", u"syslog entry with a\0NUL");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].type, EventType::Error);
  EXPECT_EQ(entries[0].source, u"Vendaro");
  EXPECT_EQ(entries[0].message, u"Could not connect");
  EXPECT_EQ(entries[1].message, std::u16string(u"a\0b", 3));
}

TEST(EventLogTest, SinkMayLogAgain) {
  int calls = 0;
  SetEventSink([&](EventType, std::u16string_view, std::u16string_view message) {
    // Only the first call logs again, which ends the recursion at two calls. A LogEvent() that
    // held its mutex while calling the sink would deadlock here.
    if (++calls == 1) LogEvent(EventType::Information, u"s", message);
  });
  LogEvent(EventType::Information, u"s", u"m");
  SetEventSink(nullptr);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace automation
