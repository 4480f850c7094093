/*
 * Calls the members of an automation class with good and bad input and returns one line of text
 * for each result the rules do not allow. A table pairs each bad value with a rule that maps a
 * parameter's Target to an Expected outcome. Matrix walks the interfaces of the ClassPlan, puts
 * the bad values into one parameter at a time, and compares what Call() reports with that outcome.
 * A call that was allowed to run is then held to the member's own rule for errors and result type.
 * The plan supplies the objects, special arguments and hooks, while a watchdog thread ends the
 * process if a call hangs.
 */
#include "automation/testing/BadInputMatrix.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

#include "automation/hosting/Object.h"
#include "automation/hosting/TypeLibraryText.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"

namespace automation::testing {
namespace {

// A declared parameter type as the conversion rules see it.
enum class Target {
  kWhole,
  kByte,
  kSingle,
  kDouble,
  // Stands for Decimal as well as Currency.
  kCurrency,
  kDate,
  kBoolean,
  kString,
  kObject,
  kArray,
  // Takes a value as it is, without conversion; also the group for types that TargetOf() does not
  // list.
  kVariant
};

// Groups declared types that share one expected outcome for the values in the table, so a rule
// need not name each VarType.
Target TargetOf(VarType type) {
  switch (type) {
    case VarType::Integer:
    case VarType::Long:
    case VarType::LongLong:
      return Target::kWhole;
    case VarType::Byte:
      return Target::kByte;
    case VarType::Single:
      return Target::kSingle;
    case VarType::Double:
      return Target::kDouble;
    case VarType::Currency:
    case VarType::Decimal:
      return Target::kCurrency;
    case VarType::Date:
      return Target::kDate;
    case VarType::Boolean:
      return Target::kBoolean;
    case VarType::String:
      return Target::kString;
    case VarType::Object:
      return Target::kObject;
    case VarType::Array:
      return Target::kArray;
    default:
      return Target::kVariant;
  }
}

// Date and Boolean are kept out because some rules treat them differently from numbers; IsScalar()
// adds them back.
bool IsNumber(Target t) {
  return t == Target::kWhole || t == Target::kByte || t == Target::kSingle ||
         t == Target::kDouble || t == Target::kCurrency;
}
bool IsScalar(Target t) { return IsNumber(t) || t == Target::kDate || t == Target::kBoolean; }

// How the conversion of a bad value to a parameter ends: the member runs, or
// the call is refused with `number` before it does (or either, where the
// rules leave the value's fate to the member's own parameter type).
struct Expected {
  // Zero means that no refusal is expected. The pair has three uses: {0, true} must run, {n,
  // false} must be refused with n, and {n, true} may do either.
  int32_t number = 0;
  bool may_run = true;
};
constexpr Expected kRuns{};
constexpr Expected Refused(int32_t number) { return {number, false}; }
constexpr Expected RefusedOrRuns(int32_t number) { return {number, true}; }

// The conversion rules of an automation argument, for each kind of bad value.
// Text that is not a number gives 13 to a number, a Date or a Boolean, and a
// numeric text beyond a Double's range 6; a number beyond the target's range
// gives 6; Null gives 94 to a value type; anything that is not an object gives
// 13 to an object, anything that is not an array 13 to an array.
Expected NotAnObject(Target t) {
  // Also the fallback of other rules: once they have dealt with their special targets, what
  // remains is refused by objects and arrays and accepted elsewhere.
  if (t == Target::kObject || t == Target::kArray) return Refused(kTypeMismatch);
  return kRuns;
}
Expected Text(Target t) {
  // Leaves only String and Variant to accept the text, as NotAnObject() refuses the other two
  // targets.
  if (IsScalar(t)) return Refused(kTypeMismatch);
  return NotAnObject(t);
}
Expected HugeNumber(Target t) {
  // A Double holds 1E+300, a Boolean only asks whether it is zero, and a String spells it out.
  // This test must come first, because Double and Boolean also count as scalars and would be
  // reported as overflow below.
  if (t == Target::kDouble || t == Target::kBoolean || t == Target::kString) return kRuns;
  if (IsScalar(t)) return Refused(kOverflow);
  return NotAnObject(t);
}

// A bad value with its rule. It is made by a function so that each call gets a new one, and so
// that the foreign object can come from the plan.
struct BadValue {
  const char* name;
  std::function<Variant(const ClassPlan&)> make;
  std::function<Expected(Target)> expect;
};

const std::vector<BadValue>& BadValues() {
  // Built once on first use and shared by later runs; the entries keep nothing of a plan, which is
  // passed to make() instead.
  static const std::vector<BadValue> values = {
      {"Null", [](const ClassPlan&) { return Variant(NullValue{}); },
       [](Target t) {
         if (t == Target::kVariant) return kRuns;
         // Objects and arrays complain about the type before Null matters, so they give 13 where
         // the value types give 94.
         if (t == Target::kObject || t == Target::kArray) return Refused(kTypeMismatch);
         return Refused(kInvalidUseOfNull);
       }},
      {"Empty", [](const ClassPlan&) { return Variant(); }, NotAnObject},
      {"Missing", [](const ClassPlan&) { return Variant::Missing(); },
       [](Target) { return Refused(kArgumentNotOptional); }},
      {"Nothing", [](const ClassPlan&) { return Variant::Nothing(); },
       [](Target t) {
         if (t == Target::kObject || t == Target::kVariant) return kRuns;
         return Refused(kTypeMismatch);
       }},
      {"an error value", [](const ClassPlan&) { return Variant(ErrorValue{2007}); },
       [](Target t) { return t == Target::kVariant ? kRuns : Refused(kTypeMismatch); }},
      {"1E+300", [](const ClassPlan&) { return Variant(1e300); }, HugeNumber},
      {"-1E+300", [](const ClassPlan&) { return Variant(-1e300); }, HugeNumber},
      {"NaN", [](const ClassPlan&) { return Variant(std::numeric_limits<double>::quiet_NaN()); },
       [](Target t) {
         // The floating types can hold NaN. For Date, Boolean and String either outcome passes,
         // and the remaining targets follow HugeNumber(): whole numbers, Byte and Currency
         // overflow.
         if (t == Target::kSingle || t == Target::kDouble) return kRuns;
         if (t == Target::kDate || t == Target::kBoolean || t == Target::kString)
           return RefusedOrRuns(kOverflow);
         return HugeNumber(t);
       }},
      {"2147483648", [](const ClassPlan&) { return Variant(2147483648.0); },
       [](Target t) {
         // This is 2^31, one more than the largest Long. It is also far beyond the last Date, as
         // the year 9999 ends below three million days, whereas Currency and the floating types
         // have room for it.
         if (t == Target::kWhole || t == Target::kByte || t == Target::kDate)
           return Refused(kOverflow);
         return NotAnObject(t);
       }},
      {"-1", [](const ClassPlan&) { return Variant(int32_t{-1}); },
       [](Target t) { return t == Target::kByte ? Refused(kOverflow) : NotAnObject(t); }},
      {"a text of 70000 characters",
       [](const ClassPlan&) { return Variant(std::u16string(70000, u'a')); }, Text},
      {"the text 1e400", [](const ClassPlan&) { return Variant(u"1e400"); },
       [](Target t) {
         // The text is numeric but beyond a Double, so it overflows rather than mismatches, for a
         // Boolean too. A Date is not in this test and gets 13 from Text().
         if (IsNumber(t) || t == Target::kBoolean) return Refused(kOverflow);
         return Text(t);
       }},
      {"a text that breaks SQL",
       [](const ClassPlan&) { return Variant(u"O'Brien'); DROP TABLE Contacts; --"); }, Text},
      {"a text with NUL and a lone surrogate",
       [](const ClassPlan&) { return Variant(std::u16string(u"a\0b\xD800", 4)); }, Text},
      {"an array",
       [](const ClassPlan&) {
         return Variant(SafeArray::FromVector({Variant(u"a"), Variant(int32_t{1})}));
       },
       [](Target t) {
         return t == Target::kArray || t == Target::kVariant ? kRuns : Refused(kTypeMismatch);
       }},
      {"a foreign object", [](const ClassPlan& plan) { return Variant(plan.foreign()); },
       [](Target t) {
         // Whether the object fits depends on the class the member asks for, which Target does not
         // record, so both outcomes pass.
         if (t == Target::kObject) return RefusedOrRuns(kTypeMismatch);
         if (t == Target::kVariant) return kRuns;
         return Refused(kTypeMismatch);
       }},
  };
  return values;
}

// Supplies a harmless value of the declared type for parameters whose member has no entry in the
// plan's good_arguments.
Variant GoodValue(const ParamInfo& p) {
  switch (p.type) {
    case VarType::Integer:
      return Variant(int16_t{1});
    case VarType::Long:
      return Variant(int32_t{1});
    case VarType::Byte:
      return Variant(uint8_t{1});
    case VarType::Single:
      return Variant(1.0f);
    case VarType::Double:
      return Variant(1.0);
    case VarType::Currency:
      // Currency counts ten-thousandths, so this is 1.
      return Variant(Currency::FromScaled(10000));
    case VarType::Decimal:
      return Variant(Decimal::FromInteger(1));
    case VarType::LongLong:
      return Variant(int64_t{1});
    case VarType::Date:
      return Variant(Date{46378.5});  // 22 December 2026, noon
    case VarType::Boolean:
      return Variant(false);
    case VarType::Object:
      return Variant::Nothing();
    case VarType::Array:
      return Variant(SafeArray::FromVector({Variant(u"a")}));
    // Covers String and Variant parameters among others.
    default:
      return Variant(u"a");
  }
}

std::string Describe(const Variant& v) {
  switch (v.type()) {
    case VarType::String: {
      const std::u16string* s = v.get_if<std::u16string>();
      // Gives the length instead of the content, so the text of 70000 characters does not flood a
      // finding.
      if (s->size() > 40) return "a text of " + std::to_string(s->size()) + " characters";
      return '"' + ToUtf8(*s) + '"';
    }
    case VarType::Object:
      return v.IsNothing() ? "Nothing" : "an object";
    case VarType::Array:
      return "an array";
    case VarType::Null:
      return "Null";
    case VarType::Empty:
      return "Empty";
    case VarType::Error:
      // A missing argument is itself stored as an error value, so it has to be told apart here.
      return v.IsMissing() ? "Missing" : "an error value";
    default: {
      // Stays as the answer if the value cannot be turned into text, so describing a bad result
      // cannot itself end the run.
      std::string text = "?";
      try {
        text = ToUtf8(ToString(v));
      } catch (const Error&) {
      }
      return text;
    }
  }
}

// Aborts the process, naming the call, when one call runs past its time:
// a hang is a finding too, and nothing else would end it.
class Watchdog {
 public:
  // The thread starts at once and uses the mutex and flags, which is why thread_ is declared last:
  // the other members are then already constructed.
  Watchdog() : thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      // Setting the flag under the mutex means Watch() cannot miss it between testing done_ and
      // starting to wait. The lock is dropped before the join, as Watch() needs the mutex to
      // finish.
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Start(std::string what) {
    std::lock_guard lock(mutex_);
    what_ = std::move(what);
    started_ = std::chrono::steady_clock::now();
    busy_ = true;
  }
  // Only clears the flag; the thread keeps running and is reused by the next Start().
  void Stop() {
    std::lock_guard lock(mutex_);
    busy_ = false;
  }

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    while (!done_) {
      // Waiting releases the mutex, which lets Start() and Stop() in. The wait ends after a second
      // or when the destructor notifies, so an overdue call is noticed roughly a second after its
      // minute is up.
      wake_.wait_for(lock, std::chrono::seconds(1));
      if (busy_ && std::chrono::steady_clock::now() - started_ > std::chrono::minutes(1)) {
        std::fprintf(stderr, "bad-input matrix: %s has not returned after a minute\n",
                     what_.c_str());
        std::abort();
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string what_;
  std::chrono::steady_clock::time_point started_;
  bool busy_ = false, done_ = false;
  std::thread thread_;
};

// Property puts must give back Empty, and a declared Variant admits any result. Otherwise the
// types must match exactly, after following a reference to the value behind it.
bool ResultHasDeclaredType(const MemberInfo& m, const Variant& result) {
  if (m.kind == MemberKind::PropertyPut || m.kind == MemberKind::PropertyPutRef)
    return result.IsEmpty();
  if (m.result == VarType::Variant) return true;
  return result.Deref().type() == m.result;
}

class Matrix {
 public:
  explicit Matrix(const ClassPlan& plan) : plan_(plan) {}

  std::vector<std::string> Run(int* calls) {
    // Keyed by name and kind, because a property's get and put share a name and both need testing,
    // while a member repeated in several interfaces is run once.
    std::set<std::pair<std::u16string, MemberKind>> seen;
    for (const InterfaceInfo* iface : plan_.cls->interfaces) {
      for (const MemberInfo& m : iface->members) {
        if (plan_.left_out.contains(m.name) || !seen.insert({m.name, m.kind}).second) continue;
        RunMember(m);
      }
    }
    // The count is optional; the caller may pass null.
    if (calls) *calls = calls_;
    return findings_;
  }

 private:
  // A member's own rule replaces the class rule entirely; the two are not merged.
  const MemberRule& RuleOf(const MemberInfo& m) const {
    auto it = plan_.members.find(m.name);
    return it == plan_.members.end() ? plan_.rule : it->second;
  }

  // Asks the plan anew on each use, so one call's arguments are not reused by the next. The list
  // may be shorter than the parameter list, which RunMember() allows for.
  std::vector<Variant> GoodArguments(const MemberInfo& m) const {
    auto it = plan_.good_arguments.find(m.name);
    if (it != plan_.good_arguments.end()) return it->second();
    std::vector<Variant> args;
    for (const ParamInfo& p : m.params) args.push_back(GoodValue(p));
    return args;
  }

  std::string Name(const MemberInfo& m) const {
    return ToUtf8(plan_.cls->progid) + "." + ToUtf8(m.name);
  }

  // Calls the member with `values` (by-reference parameters get variables
  // holding them) on a fresh object; the error it raised, or nullopt.
  std::optional<Error> Call(const MemberInfo& m, std::vector<Variant> values, Variant* result,
                            const std::string& what, bool other_thread = false) {
    ++calls_;
    // The hooks enclose the object's whole life: this one runs before it is made, and after_call
    // runs once this reference to it is gone.
    if (plan_.before_call) plan_.before_call();
    ObjectRef object = plan_.make();
    // By-reference arguments point into this copy, so it must outlive the call and must not grow
    // once the references are taken.
    std::vector<Variant> variables = values;
    std::vector<Variant> args;
    for (size_t i = 0; i < values.size(); ++i) {
      // The surplus argument of the "one too many" call has no parameter to look up, hence the
      // bounds test; it is passed by value.
      const bool by_ref = i < m.params.size() && m.params[i].by_ref;
      args.push_back(by_ref ? Variant::Ref(variables[i]) : values[i]);
    }
    std::optional<Error> raised;
    auto invoke = [&] {
      try {
        Variant r = Invoke(*object, m.name, m.kind, args);
        // Reached only when the member returns, so *result keeps its old value after an error.
        if (result) *result = r;
      } catch (const Error& e) {
        raised = e;
      }
    };
    watchdog_.Start(what);
    if (other_thread) {
      // Joined at once, so the references captured by the lambda stay valid and raised can be read
      // below without a lock. The object was made on the calling thread, which is what makes this
      // the wrong one.
      std::thread(invoke).join();
    } else {
      invoke();
    }
    watchdog_.Stop();
    // Released before after_call, so that the hook can also judge what the object's destruction
    // left behind.
    object.reset();
    if (plan_.after_call) {
      const std::string broke = plan_.after_call();
      if (!broke.empty()) findings_.push_back(what + " " + broke);
    }
    return raised;
  }

  // Checks what a member did with arguments it could take.
  void CheckRan(const MemberInfo& m, const std::optional<Error>& raised, const Variant& result,
                const std::string& what) {
    // Without an error only the result type is checked. With one, the number must be listed in the
    // member's rule or, if the rule admits data errors, lie between -999 and -1.
    if (!raised) {
      if (!ResultHasDeclaredType(m, result))
        findings_.push_back(what + " returned " + Describe(result) + ", not a " +
                            ToUtf8(TypeDisplayName(m.result, m.result_type_name)));
      return;
    }
    const MemberRule& rule = RuleOf(m);
    const int32_t n = raised->number();
    if (rule.raises.contains(n) || (rule.data_errors && n < 0 && n > -1000)) return;
    findings_.push_back(what + " raised " + raised->what() +
                        (rule.raises.empty() && !rule.data_errors ? " but never raises" : ""));
  }

  // Tests one member in four steps: good arguments, one argument too many, the wrong thread, then
  // the bad values parameter by parameter.
  void RunMember(const MemberInfo& m) {
    const bool put = m.kind == MemberKind::PropertyPut || m.kind == MemberKind::PropertyPutRef;
    Variant result;
    std::optional<Error> raised =
        Call(m, GoodArguments(m), &result, Name(m) + " with good arguments");
    CheckRan(m, raised, result, Name(m) + " with good arguments");

    if (!put) {
      std::vector<Variant> more = GoodArguments(m);
      // Pads omitted parameters with Missing so that the extra argument really lies past the end.
      // With three parameters and one good argument the list becomes that argument, two Missing
      // and "extra", four in all.
      more.resize(m.params.size(), Variant::Missing());
      more.push_back(Variant(u"extra"));
      Expect(m, Call(m, more, nullptr, Name(m)), kWrongNumberOfArguments, "one argument too many");
    }
    Expect(m, Call(m, GoodArguments(m), nullptr, Name(m), true), kWrongThread,
           "from another thread");

    // Parameters beyond the good arguments are not tried, because args[i] would not exist for
    // them.
    const size_t count = GoodArguments(m).size();
    for (size_t i = 0; i < m.params.size() && i < count; ++i) {
      const ParamInfo& p = m.params[i];
      const bool value_of_put = put && i + 1 == m.params.size();
      for (const BadValue& bad : BadValues()) {
        // Starts from good arguments again and spoils one, so a finding points to a single
        // parameter.
        std::vector<Variant> args = GoodArguments(m);
        args[i] = bad.make(plan_);
        const std::string what = Name(m) + " with " + bad.name + " for " + ToUtf8(p.name);
        Expected expected = bad.expect(TargetOf(p.type));
        if (args[i].IsMissing()) {
          // Left out: an optional parameter takes its default, a property's
          // value is passed on as the error value it is.
          if (value_of_put)
            expected = p.type == VarType::Variant ? kRuns : Refused(kTypeMismatch);
          else if (p.optional)
            expected = kRuns;
        }
        Variant r;
        std::optional<Error> e = Call(m, args, &r, what);
        // The expected refusal settles the case, also where running would have been allowed. The
        // test for zero keeps "no refusal expected" from matching an error number.
        if (expected.number != 0 && e && e->number() == expected.number) continue;
        // The value had to be refused, so both a normal return and a different error are findings.
        if (!expected.may_run) {
          findings_.push_back(what + (e ? " raised " + std::string(e->what()) : " ran") +
                              ", expected " + std::to_string(expected.number) + " before it ran");
          continue;
        }
        // The value was allowed through, so the member now answers for its result or error as it
        // does with good arguments.
        CheckRan(m, e, r, what);
      }
    }
  }

  // For calls that must fail with one particular number whatever the member does; returning
  // normally is a finding too.
  void Expect(const MemberInfo& m, const std::optional<Error>& raised, int32_t number,
              const char* how) {
    if (raised && raised->number() == number) return;
    findings_.push_back(Name(m) + " " + how +
                        (raised ? " raised " + std::string(raised->what()) : " ran") +
                        ", expected " + std::to_string(number));
  }

  // Held by reference, so the plan must outlive the Matrix.
  const ClassPlan& plan_;
  // One watchdog serves the whole run; Call() starts and stops its timing around each invocation.
  Watchdog watchdog_;
  std::vector<std::string> findings_;
  int calls_ = 0;
};

}  // namespace

// The Matrix is a temporary that lives until Run() has returned its findings; its destruction then
// stops and joins the watchdog thread.
std::vector<std::string> RunBadInputMatrix(const ClassPlan& plan, int* calls) {
  return Matrix(plan).Run(calls);
}

}  // namespace automation::testing
