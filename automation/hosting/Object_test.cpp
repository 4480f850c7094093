/*
 * Checks that an object is refused on any thread but its creator's, and that PerThread keeps
 * separate values. The refusal tests make an object on one thread, then call it or pass it as an
 * argument on another, and compare the error after join, when the threads no longer share the
 * variables. Calls expected to fail inside a thread are caught there, since an exception leaving a
 * thread's function ends the program.
 */
#include "automation/hosting/Object.h"

#include <gtest/gtest.h>

#include <thread>

#include "automation/testing/SampleFixture.h"
#include "automation/values/Unicode.h"

namespace automation {
namespace {

using ObjectTest = testing::SampleFixture;

TEST_F(ObjectTest, RefusesCallsFromAnotherThreadAndTouchesNothing) {
  ObjectRef sample = Sample();
  Call(sample, u"Name", {Variant(u"before")}, MemberKind::PropertyPut);

  // Passed by reference, so a call that got through could change it; the 5 at the end shows that
  // nothing was written.
  Variant count(int32_t{5});
  int32_t put_error = 0, call_error = 0;
  std::thread other([&] {
    try {
      Call(sample, u"Name", {Variant(u"after")}, MemberKind::PropertyPut);
    } catch (const Error& e) {
      put_error = e.number();
    }
    try {
      Call(sample, u"Increment", {Variant::Ref(count)});
    } catch (const Error& e) {
      call_error = e.number();
    }
  });
  other.join();
  EXPECT_EQ(put_error, kWrongThread);
  EXPECT_EQ(call_error, kWrongThread);
  EXPECT_TRUE(SameValue(Call(sample, u"Name", {}, MemberKind::PropertyGet), Variant(u"before")));
  EXPECT_TRUE(SameValue(count, Variant(int32_t{5})));
}

// A thread that has ended leaves no heir: a later thread that happens to get
// the same system thread id is refused all the same.
TEST_F(ObjectTest, RefusesLaterThreadsOnceTheCreatingThreadHasEnded) {
  ObjectRef sample;
  std::thread::id maker_id;
  int64_t maker_number = 0;
  std::thread maker([&] {
    sample = Sample();
    maker_id = std::this_thread::get_id();
    maker_number = Object::CurrentThreadNumber();
  });
  maker.join();
  int refused = 0, same_system_id = 0;
  std::u16string description;
  // Whether a new thread gets the old id is up to the system, so four are tried in turn; the
  // number of matches is only reported, not required.
  for (int i = 0; i < 4; ++i) {
    std::thread later([&] {
      same_system_id += std::this_thread::get_id() == maker_id;
      try {
        Call(sample, u"Name", {}, MemberKind::PropertyGet);
      } catch (const Error& e) {
        refused += e.number() == kWrongThread && e.source() == u"HostingSample.Sample";
        description = e.description();
      }
    });
    later.join();
  }
  EXPECT_EQ(refused, 4) << "a later thread shared the maker's id " << same_system_id << " times";
  EXPECT_EQ(description.rfind(u"The object was called from thread ", 0), 0u) << ToUtf8(description);
  EXPECT_NE(
      description.find(u", but thread " + FromUtf8(std::to_string(maker_number)) + u" created it;"),
      std::u16string::npos)
      << ToUtf8(description);
}

TEST_F(ObjectTest, RefusesAnObjectArgumentOfAnotherThread) {
  ObjectRef sample = Sample();
  ObjectRef foreign;
  // The child is made on the other thread and outlives it through the shared reference. The main
  // thread then calls its own sample, so the argument alone causes the refusal.
  std::thread other([&] { foreign = *Call(Sample(), u"MakeChild", {Variant(u"x")}).object(); });
  other.join();
  int32_t error = 0;
  try {
    Call(sample, u"Child", {Variant(foreign)}, MemberKind::PropertyPutRef);
  } catch (const Error& e) {
    error = e.number();
  }
  EXPECT_EQ(error, kWrongThread);
  EXPECT_TRUE(Call(sample, u"Child", {}, MemberKind::PropertyGet).IsNothing());
}

TEST(PerThreadTest, EveryThreadSeesItsOwnValue) {
  static PerThread<std::u16string> value;
  value.get() = u"main";
  std::u16string seen_by_other;
  // Both threads use the same PerThread: the other one starts with an empty string, not u"main",
  // and its write leaves the main thread's value alone.
  std::thread other([&] {
    seen_by_other = value.get();
    value.get() = u"other";
  });
  other.join();
  EXPECT_EQ(seen_by_other, u"");
  EXPECT_EQ(value.get(), u"main");
}

}  // namespace
}  // namespace automation
