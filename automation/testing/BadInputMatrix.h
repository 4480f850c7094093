// The bad-input matrix: every member of a class called late-bound, as scripts
// call it, with each argument in turn replaced by a bad value (Null, Empty,
// Missing, Nothing, an error value, huge and special numbers, very long and
// malformed texts, arrays, a foreign object), with one argument too many, and
// from a thread other than the object's. Each call must end in the outcome
// the conventions fix:
//   - an argument of a declared type that cannot take the value is refused
//     before the member runs, with the conversion's number (94 for Null, 13
//     for a value that cannot become the type, 6 for one out of its range,
//     449 for a required argument left out);
//   - one argument too many gives 450, a call from another thread the
//     wrong-thread error;
//   - a member that receives its arguments returns a value of its declared
//     type or raises one of the numbers its rule allows (a member documented
//     never to raise allows none), and never an internal error (51) or
//     out-of-memory (7);
// and nothing crashes or hangs: a call that takes longer than a minute aborts
// the run with the call named. Used by the libraries' BadInput tests, on
// the test's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "automation/hosting/Dispatch.h"

namespace automation::testing {

// What a member may raise once its arguments have converted.
struct MemberRule {
  std::set<int32_t> raises;  // empty (and no data errors): it never raises
  bool data_errors = false;  // any data-layer error too (a negative number)
};

struct ClassPlan {
  const ClassInfo* cls = nullptr;
  // A fresh object ready for calls, made on the calling thread; one per call,
  // since a call may change or spoil its object.
  std::function<ObjectRef()> make;
  MemberRule rule;                               // members without their own
  std::map<std::u16string, MemberRule> members;  // by member name
  std::set<std::u16string> left_out;             // not called at all
  // Arguments a member needs to get past its first step, by member name, in
  // place of the defaults (1, "a", False, Nothing, …); made afresh per call.
  std::map<std::u16string, std::function<std::vector<Variant>()>> good_arguments;
  // An object of another class with no default value: the foreign object.
  std::function<ObjectRef()> foreign;
  // Called around every call: to set the stage (a scratch directory, say)
  // and to say what the call broke ("" when nothing).
  std::function<void()> before_call;
  std::function<std::string()> after_call;
};

// Every finding of the matrix on one class, one line each; empty when every
// call ended as it should. `calls` receives the number of calls made.
std::vector<std::string> RunBadInputMatrix(const ClassPlan& plan, int* calls = nullptr);

}  // namespace automation::testing
