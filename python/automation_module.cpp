// The Python module `automation`: the client that scripts use to create
// components by programmatic identifier and call their members by name.
//
//   import automation
//   utils = automation.CreateObject("Kestrum.Utils")
//   utils.SomeMethod(1, "x")          # a method, by name, ignoring case
//   item.Name                         # a property get;  obj.Name = "x" a put
//   r = automation.Ref("x"); obj.Method(r); r.value   # by-reference argument
//
// Values map both ways: int <-> Long (an int outside its range raises
// AutomationError 6), float <-> Double, str <-> String, bool <-> Boolean,
// decimal.Decimal <-> Currency, datetime/date/time -> Date (Dates come back as
// naive local datetimes, to the second), None <-> Empty, automation.Null,
// automation.Missing and automation.Nothing name the others, sequences become
// one-dimensional arrays and arrays come back as lists (nested lists for more
// dimensions). Integer and Byte results come back as int, Single as float.
//
// Failures raise automation.AutomationError with .number, .description and
// .source. Objects keep the apartment rule: use each one on the thread that
// created it. A collection (an object with Count and a default member taking
// an index) supports len() and iteration, indices counting from 0.
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "automation/Convert.h"
#include "automation/Dispatch.h"
#include "automation/Error.h"
#include "automation/Locale.h"
#include "automation/Platform.h"
#include "automation/Registry.h"
#include "automation/Unicode.h"

namespace py = pybind11;
using automation::Error;
using automation::MemberKind;
using automation::ObjectRef;
using automation::Variant;

namespace {

// A late-bound object as scripts see it.
struct LateBound {
  // FromVariant hands a null reference out as automation.Nothing, so a LateBound made there holds
  // a real object, and the methods below dereference it without a test.
  ObjectRef object;
};

// A member of an object, ready to be called.
struct BoundMember {
  // Its own ObjectRef, not a pointer to the LateBound it came from, so a script can store `f =
  // obj.Method` and call it after the wrapper is gone.
  ObjectRef object;
  // Spelled as the script wrote it. Empty stands for the default member, which is how calling or
  // indexing an object reaches it.
  std::u16string name;
  // Method or PropertyGet. Puts go straight to InvokeMember and do not pass through a BoundMember.
  MemberKind kind;
};

// A variable that a by-reference argument writes into.
struct PyRef {
  // Arguments passes a reference to this very variable, so what the call writes is there when the
  // script next reads .value.
  Variant value;
};

// automation.Null, Empty, Missing and Nothing.
struct Special {
  // The order matters: __repr__ uses the kind as an index into its table of names, so a new kind
  // needs its name at the same position.
  enum Kind { kNull, kEmpty, kMissing, kNothing } kind;
};

// The Python face of an automation::ErrorValue: plain data that can be passed, returned and
// compared, as opposed to AutomationError, which is raised.
struct PyErrorValue {
  int32_t code;
};

// Text crosses as UTF-16 units, unpaired surrogates included: a String holds
// any sequence of units, and so does a Python str.
std::u16string ToU16(const py::handle& text) {
  // Naming the byte order keeps the codec from writing a byte order mark. A character beyond
  // U+FFFF becomes two units, so "a" followed by one emoji gives 6 bytes and a size of 3.
  py::object units = py::reinterpret_steal<py::object>(
      PyUnicode_AsEncodedString(text.ptr(), "utf-16-le", "surrogatepass"));
  if (!units) throw py::error_already_set();
  char* data = nullptr;
  Py_ssize_t size = 0;
  // `data` points into the bytes object that `units` owns, so the copy below must happen while
  // `units` is alive.
  if (PyBytes_AsStringAndSize(units.ptr(), &data, &size) != 0) throw py::error_already_set();
  std::u16string result(static_cast<size_t>(size) / 2, u'\0');
  // The bytes are copied unswapped, which relies on a little-endian host; ToPy relies on the same
  // in the other direction.
  std::memcpy(result.data(), data, result.size() * 2);
  return result;
}
py::str ToPy(std::u16string_view text) {
  // -1 fixes the order as little-endian. With 0 the decoder would take a leading U+FEFF for a byte
  // order mark and drop it; this way it stays part of the text.
  int little_endian = -1;
  PyObject* decoded = PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.data()),
                                            static_cast<Py_ssize_t>(text.size() * 2),
                                            "surrogatepass", &little_endian);
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

// The module is already loaded whenever a conversion runs, so this import amounts to a lookup in
// sys.modules.
py::object Module() { return py::module_::import("automation"); }

Variant ToVariant(const py::handle& value);

// The decimal context of Currency conversions: precise enough for every
// amount, whatever the script's own context says.
py::object CurrencyContext() {
  // A scaled Currency is a 64-bit integer of at most 19 digits, so 40 digits of precision leave
  // quantize and scaleb nothing to round away beyond what quantize is asked to.
  return py::module_::import("decimal").attr("Context")(py::arg("prec") = 40);
}

// Builds a Date from Python's fields. Microseconds are cut to milliseconds, not rounded: 999999
// becomes 999, so the time never spills into the next second. Parts that MakeDate refuses raise an
// overflow Error.
Variant DateFromParts(int year, int month, int day, int hour, int minute, int second,
                      int microsecond) {
  std::optional<automation::Date> date =
      automation::MakeDate({year, month, day, hour, minute, second, microsecond / 1000});
  if (!date) throw Error(automation::kOverflow, u"The date is outside the Date range");
  return Variant(*date);
}

// Tests run from the cheap and common to the costly: the module's own types and the built-in ones
// first, then decimal and datetime, which need an import. The order also decides meaning where one
// Python type derives from another, as bool does from int and datetime from date. Failures leave
// as an Error, which turns into AutomationError, or as a Python exception.
Variant ToVariant(const py::handle& value) {
  if (value.is_none()) return Variant();
  if (py::isinstance<Special>(value)) {
    switch (value.cast<const Special&>().kind) {
      case Special::kNull:
        return Variant(automation::Null);
      case Special::kEmpty:
        // The same value that None gives, so Empty reads back as None and not as automation.Empty.
        return Variant();
      case Special::kMissing:
        return Variant::Missing();
      case Special::kNothing:
        return Variant::Nothing();
    }
  }
  if (py::isinstance<LateBound>(value)) return Variant(value.cast<const LateBound&>().object);
  // Gives the present value, not a reference. Arguments catches a Ref before it gets here, so this
  // serves the other places: a Ref inside a list, as an index, or on the right of an assignment.
  if (py::isinstance<PyRef>(value)) return value.cast<const PyRef&>().value;
  if (py::isinstance<PyErrorValue>(value)) {
    return Variant(automation::ErrorValue{value.cast<const PyErrorValue&>().code});
  }
  // Must come before the int test: bool is a subclass of int, so True would otherwise arrive as
  // the Long 1.
  if (PyBool_Check(value.ptr())) return Variant(value.ptr() == Py_True);
  if (PyLong_Check(value.ptr())) {
    int overflow = 0;
    // An int beyond 64 bits returns -1 and sets `overflow`, so the range test alone would let it
    // through as -1. An int such as 2147483648 fits in 64 bits and is refused by the range test
    // instead.
    long long n = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0 || n < INT32_MIN || n > INT32_MAX) {
      throw Error(automation::kOverflow,
                  u"Overflow: " + ToU16(py::str(value)) + u" does not fit in a Long");
    }
    return Variant(static_cast<int32_t>(n));
  }
  if (PyFloat_Check(value.ptr())) return Variant(PyFloat_AsDouble(value.ptr()));
  if (PyUnicode_Check(value.ptr())) return Variant(ToU16(value));
  // Lists and tuples only; other iterables such as sets and generators fall through to the
  // TypeError at the end. Elements are converted one by one by this same function, so a nested
  // list becomes an array inside an element, not a second dimension.
  if (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) {
    // Nesting counts against the interpreter's recursion limit, so a list that
    // holds itself, or one nested too deeply, raises RecursionError instead of
    // exhausting the stack.
    struct Nesting {
      // When entering fails the constructor throws, so the destructor does not run. That is what
      // the interpreter expects: a refused entry must not be matched by a leave.
      Nesting() {
        if (Py_EnterRecursiveCall(" while converting a sequence to an array")) {
          throw py::error_already_set();
        }
      }
      // Runs on every way out of the block, also when an element fails to convert, so the
      // recursion count stays balanced.
      ~Nesting() { Py_LeaveRecursiveCall(); }
    } nesting;
    std::vector<Variant> elements;
    for (const py::handle& element : value) elements.push_back(ToVariant(element));
    return Variant(automation::SafeArray::FromVector(std::move(elements)));
  }

  py::module_ decimal = py::module_::import("decimal");
  if (py::isinstance(value, decimal.attr("Decimal"))) {
    // Rounded once, in a context of our own (the caller's precision and traps
    // do not apply); NaN, infinities and amounts far beyond the range are
    // refused before their digits are ever expanded.
    py::object amount = py::reinterpret_borrow<py::object>(value);
    // is_finite has to be asked first, because an ordering comparison with a NaN raises
    // decimal.InvalidOperation. copy_abs is used since it neither rounds nor consults the current
    // context, as abs() would.
    if (!amount.attr("is_finite")().cast<bool>() ||
        amount.attr("copy_abs")() >= py::int_(1'000'000'000'000'000LL)) {
      throw Error(automation::kOverflow, u"Overflow: the amount is too large");
    }
    py::object context = CurrencyContext();
    // Currency counts ten-thousandths. Decimal("1.23455") is a tie at the fourth place and goes to
    // the even digit, 1.2346; scaleb then shifts the point by four places to give 12346.
    py::object scaled = amount
                            .attr("quantize")(decimal.attr("Decimal")("0.0001"),
                                              decimal.attr("ROUND_HALF_EVEN"), context)
                            .attr("scaleb")(4, context);
    py::int_ whole(scaled);
    int overflow = 0;
    long long n = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
    // The earlier bound is only a coarse one. 999999999999999 passes it, but scaled it is
    // 9999999999999990000, above the 64-bit maximum of 9223372036854775807, and is caught here.
    if (overflow != 0) throw Error(automation::kOverflow, u"Overflow: the amount is too large");
    return Variant(automation::Currency::FromScaled(n));
  }
  py::module_ datetime = py::module_::import("datetime");
  // Must precede the date test: datetime derives from date, and the branch for date would drop the
  // time of day.
  if (py::isinstance(value, datetime.attr("datetime"))) {
    py::object local = py::reinterpret_borrow<py::object>(value);
    // An aware datetime is moved to the system's local time zone and then stripped of its zone,
    // because a Date carries none. A naive one is taken as it stands.
    if (!local.attr("tzinfo").is_none()) {
      local = local.attr("astimezone")().attr("replace")(py::arg("tzinfo") = py::none());
    }
    return DateFromParts(local.attr("year").cast<int>(), local.attr("month").cast<int>(),
                         local.attr("day").cast<int>(), local.attr("hour").cast<int>(),
                         local.attr("minute").cast<int>(), local.attr("second").cast<int>(),
                         local.attr("microsecond").cast<int>());
  }
  if (py::isinstance(value, datetime.attr("date"))) {
    return DateFromParts(value.attr("year").cast<int>(), value.attr("month").cast<int>(),
                         value.attr("day").cast<int>(), 0, 0, 0, 0);
  }
  if (py::isinstance(value, datetime.attr("time"))) {
    // 30 December 1899 is day zero of the Date type, so a bare time becomes just the fraction of a
    // day. It does not come back as a time: FromVariant returns a datetime on that day.
    return DateFromParts(1899, 12, 30, value.attr("hour").cast<int>(),
                         value.attr("minute").cast<int>(), value.attr("second").cast<int>(),
                         value.attr("microsecond").cast<int>());
  }
  // bytes, dict and set end here, for example. The message names the Python type, so a script can
  // see which argument was at fault.
  throw py::type_error("automation: no automation type for a Python " +
                       py::str(py::type::of(value).attr("__name__")).cast<std::string>());
}

// Declared ahead because ArrayToList and FromVariant call each other.
py::object FromVariant(const Variant& v);

// Invoke without the interpreter lock: members may take a while (a query, a
// sleep on the clock) and never call back into Python.
Variant InvokeMember(automation::Object& object, std::u16string_view name, MemberKind kind,
                     std::span<Variant> args) {
  // Until this goes out of scope no Python object may be touched, so callers convert arguments
  // before and results after. Its destructor takes the lock back also when Invoke throws, which
  // lets the exception be turned into a Python one.
  py::gil_scoped_release unlocked;
  return automation::Invoke(object, name, kind, args);
}

// The elements of dimension `dimension` and below, starting at `offset`, as
// nested lists (the first index outermost).
py::object ArrayToList(const automation::SafeArray& array, int dimension, size_t offset,
                       size_t stride) {
  // Only the count is used, so the lists index from 0 whatever the array's own lower bounds are.
  const auto& bound = array.bounds()[dimension];
  py::list list;
  for (int32_t i = 0; i < bound.count; ++i) {
    // Elements lie with the first index varying fastest. For counts 2 and 3, element [1][2] is
    // reached with offset 1 and stride 2 in the second dimension: 1 + 2 * 2 = 5, the last of the
    // six.
    const size_t at = offset + static_cast<size_t>(i) * stride;
    if (dimension + 1 == array.dimensions()) {
      list.append(FromVariant(array.elements()[at]));
    } else {
      // The next dimension steps over whole runs of this one, so its stride grows by this count,
      // while `at` fixes the index chosen here.
      list.append(ArrayToList(array, dimension + 1, at, stride * bound.count));
    }
  }
  return list;
}

// Returns the module's own instance and not a fresh cast. _Special defines no equality, so `x is
// automation.Null` and `x == automation.Null` hold only for that one object.
py::object Specials(const char* name) { return Module().attr(name); }

// The way back from ToVariant, though not an exact inverse: narrower types widen, a Date loses its
// milliseconds and an array turns into lists. The result is a value of its own, so changing a
// returned list leaves the array as it was.
py::object FromVariant(const Variant& v) {
  // A by-reference value is read through to its variable, so the switch deals with the type of
  // what is stored there.
  const Variant& d = v.Deref();
  switch (d.type()) {
    case automation::VarType::Empty:
      return py::none();
    case automation::VarType::Null:
      return Specials("Null");
    case automation::VarType::Integer:
      // The width is lost in Python's int: an Integer or Byte handed back to a component arrives
      // as a Long.
      return py::int_(*d.get_if<int16_t>());
    case automation::VarType::Long:
      return py::int_(*d.get_if<int32_t>());
    case automation::VarType::Byte:
      return py::int_(*d.get_if<uint8_t>());
    case automation::VarType::Single:
      // Widened exactly, so the nearest Single to 0.1 shows up as 0.10000000149011612.
      return py::float_(*d.get_if<float>());
    case automation::VarType::Double:
      return py::float_(*d.get_if<double>());
    case automation::VarType::Currency:
      // Exact, since only the exponent moves: a scaled 12345 becomes Decimal("1.2345"), and 10000
      // becomes Decimal("1.0000") with its four places kept.
      return py::module_::import("decimal")
          .attr("Decimal")(py::int_(d.get_if<automation::Currency>()->scaled()))
          .attr("scaleb")(-4, CurrencyContext());
    case automation::VarType::Date: {
      std::optional<automation::DateParts> parts =
          automation::SplitDate(*d.get_if<automation::Date>());
      if (!parts) throw Error(automation::kOverflow, u"The Date is outside the range of dates");
      return py::module_::import("datetime")
          .attr("datetime")(parts->year, parts->month, parts->day, parts->hour, parts->minute,
                            parts->second);
    }
    case automation::VarType::String:
      return ToPy(*d.get_if<std::u16string>());
    case automation::VarType::Boolean:
      return py::bool_(*d.get_if<bool>());
    case automation::VarType::Error:
      // Missing is stored as a special Error value, so it must be singled out before the general
      // case turns it into an ErrorValue.
      if (d.IsMissing()) return Specials("Missing");
      return py::cast(PyErrorValue{d.get_if<automation::ErrorValue>()->code});
    case automation::VarType::Object: {
      const ObjectRef& object = *d.object();
      if (!object) return Specials("Nothing");
      return py::cast(LateBound{object});
    }
    case automation::VarType::Array: {
      const automation::SafeArray& array = *d.array();
      // ArrayToList reads the bounds of its dimension at once, so an array without dimensions must
      // be answered before calling it.
      if (array.dimensions() == 0) return py::list();
      return ArrayToList(array, 0, 0, 1);
    }
    default:
      break;
  }
  throw Error(automation::kTypeMismatch, u"A value of this type has no Python form");
}

// The arguments of a call: positional ones in order, keyword ones by
// parameter name (ignoring case), Missing for gaps. Ref arguments become
// references to the Ref's variable.
std::vector<Variant> Arguments(const BoundMember& member, const py::args& args,
                               const py::kwargs& kwargs) {
  // For parameters (a, b, c), the call f(1, c=3) puts 1 at index 0, then c grows the list to three
  // entries and leaves Missing at index 1.
  std::vector<Variant> list;
  auto add = [&](const py::handle& value, size_t index) {
    if (list.size() <= index) list.resize(index + 1, Variant::Missing());
    if (py::isinstance<PyRef>(value)) {
      // The reference points into the Python Ref object, which `args` or `kwargs` keeps alive. The
      // list must therefore not be used after the call that received them has ended.
      list[index] = Variant::Ref(value.cast<PyRef&>().value);
    } else {
      list[index] = ToVariant(value);
    }
  };
  for (size_t i = 0; i < args.size(); ++i) add(args[i], i);
  if (kwargs.size() != 0) {
    // Looked up by name for any kind of member, just to learn the parameter names. If nothing is
    // found, `m` is null and each keyword is reported as unknown.
    const automation::MemberInfo* m =
        automation::FindAnyMember(member.object->class_info(), member.name);
    for (const auto& [key, value] : kwargs) {
      const std::u16string name = ToU16(key);
      size_t index = SIZE_MAX;
      for (size_t i = 0; m != nullptr && i < m->params.size(); ++i) {
        if (automation::EqualsIgnoreCaseAscii(m->params[i].name, name)) index = i;
      }
      if (index == SIZE_MAX) {
        throw py::type_error("automation: " + automation::ToUtf8(member.name) +
                             " has no parameter named " + automation::ToUtf8(name));
      }
      // The first args.size() parameters are taken by position, so a keyword naming one of them
      // would overwrite its value without a word.
      if (index < args.size()) {
        throw py::type_error("automation: " + automation::ToUtf8(member.name) +
                             " got more than one value for " + automation::ToUtf8(name));
      }
      add(value, index);
    }
  }
  return list;
}

// The common path of every call by name, by default member, `_call` and `_get`: arguments are
// converted with the lock held, the member runs without it, and the result is converted once the
// lock is back.
py::object Call(const BoundMember& member, const py::args& args, const py::kwargs& kwargs) {
  std::vector<Variant> list = Arguments(member, args, kwargs);
  return FromVariant(InvokeMember(*member.object, member.name, member.kind, list));
}

// Python asks here only when ordinary lookup finds nothing, so attributes of the class itself,
// such as `_call`, win. A method comes back as a Member and nothing runs until the script calls
// it; a plain property is read at once.
py::object GetAttribute(const LateBound& self, const std::string& name) {
  const std::u16string member = automation::FromUtf8(name);
  const automation::ClassInfo& cls = self.object->class_info();
  if (automation::FindMember(cls, member, MemberKind::Method)) {
    return py::cast(BoundMember{self.object, member, MemberKind::Method});
  }
  const automation::MemberInfo* get = automation::FindMember(cls, member, MemberKind::PropertyGet);
  // Python and its libraries probe objects for underscore names such as __deepcopy__ and count on
  // AttributeError to mean absent. A member that really has such a name is still found.
  if (get == nullptr && !name.empty() && name[0] == '_') throw py::attribute_error(name);
  if (get != nullptr) {
    for (const automation::ParamInfo& p : get->params) {
      // A property that needs an index is read by calling it.
      if (!p.optional) return py::cast(BoundMember{self.object, member, MemberKind::PropertyGet});
    }
  }
  // Also reached when the property's parameters are all optional: it is then read without them. To
  // pass such an index, a script uses `_get`.
  return FromVariant(InvokeMember(*self.object, member, MemberKind::PropertyGet, {}));
}

// Takes every attribute assignment on the object, so a script cannot hang attributes of its own on
// it. The converted value picks the kind of put: an object is assigned by reference, anything else
// by value.
void SetAttribute(const LateBound& self, const std::string& name, const py::object& value) {
  std::vector<Variant> list{ToVariant(value)};
  const MemberKind kind = list[0].IsObject() ? MemberKind::PropertyPutRef : MemberKind::PropertyPut;
  InvokeMember(*self.object, automation::FromUtf8(name), kind, list);
}

// The arguments of an index ([key] or [a, b]) followed by an optional value.
std::vector<Variant> IndexArguments(const py::object& key) {
  std::vector<Variant> list;
  // Python passes obj[1, 2] as one tuple, which becomes two arguments. A list as the key stays a
  // single argument, an array.
  if (PyTuple_Check(key.ptr())) {
    for (const py::handle& k : key) list.push_back(ToVariant(k));
  } else {
    list.push_back(ToVariant(key));
  }
  return list;
}

const char kAutomationErrorSource[] = R"py(
class AutomationError(Exception):
    """An automation error: .number, .description and .source."""

    def __init__(self, number, description, source=""):
        super().__init__(number, description, source)
        self.number = number
        self.description = description
        self.source = source

    def __str__(self):
        text = f"{self.number} - {self.description}"
        return f"{text} ({self.source})" if self.source else text

AutomationError.__module__ = "automation"
)py";

}  // namespace

PYBIND11_MODULE(automation, m) {
  m.doc() = "Create automation components by programmatic identifier and call them by name.";

  // Runs in the module's own namespace, which makes the class an attribute of the module, where
  // the translator below finds it.
  py::exec(kAutomationErrorSource, m.attr("__dict__"));
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      // An exception other than Error escapes this lambda, and pybind11 then offers it to the next
      // translator. That is how type_error and the like still reach Python as usual.
      if (p) std::rethrow_exception(p);
    } catch (const Error& e) {
      py::object type = Module().attr("AutomationError");
      py::object error = type(e.number(), ToPy(e.description()), ToPy(e.source()));
      PyErr_SetObject(type.ptr(), error.ptr());
    }
  });

  // Has no constructor for scripts, so the four instances made below are the only ones they meet.
  // The class must be registered before py::cast can build them.
  py::class_<Special>(m, "_Special")
      .def("__repr__",
           [](const Special& s) {
             static const char* const names[] = {"automation.Null", "automation.Empty",
                                                 "automation.Missing", "automation.Nothing"};
             return std::string(names[s.kind]);
           })
      .def("__bool__", [](const Special&) { return false; });
  m.attr("Null") = py::cast(Special{Special::kNull});
  m.attr("Empty") = py::cast(Special{Special::kEmpty});
  m.attr("Missing") = py::cast(Special{Special::kMissing});
  m.attr("Nothing") = py::cast(Special{Special::kNothing});

  py::class_<PyErrorValue>(m, "ErrorValue", "An automation error value (not a raised error).")
      .def(py::init<int32_t>(), py::arg("code"))
      .def_readonly("code", &PyErrorValue::code)
      .def("__eq__", [](const PyErrorValue& a, const PyErrorValue& b) { return a.code == b.code; })
      .def("__repr__", [](const PyErrorValue& e) {
        return "automation.ErrorValue(" + std::to_string(e.code) + ")";
      });

  // Values are converted when they are stored, so one without an automation type fails at the
  // assignment and not at the later call. Reading converts afresh: appending to the list that
  // r.value returns does not change the variable; the script has to assign the list back.
  py::class_<PyRef>(m, "Ref", "A variable for a by-reference argument; read .value after the call.")
      .def(py::init([](const py::object& value) { return PyRef{ToVariant(value)}; }),
           py::arg("value") = py::none())
      .def_property(
          "value", [](const PyRef& r) { return FromVariant(r.value); },
          [](PyRef& r, const py::object& value) { r.value = ToVariant(value); })
      .def("__repr__", [](const PyRef& r) {
        return "automation.Ref(" + py::repr(FromVariant(r.value)).cast<std::string>() + ")";
      });

  py::class_<BoundMember>(m, "Member", "A member of an automation object, ready to be called.")
      .def("__call__", &Call)
      .def_property_readonly(
          "signature",
          [](const BoundMember& b) -> py::object {
            const automation::MemberInfo* m =
                automation::FindMember(b.object->class_info(), b.name, b.kind);
            // Happens when no member matches the name and kind, as a Member's name is not checked
            // when it is built.
            if (m == nullptr) return py::none();
            return ToPy(automation::MemberSignature(*m));
          },
          "The member's signature as the type library shows it.")
      .def("__repr__", [](const BoundMember& b) {
        // The member as the tables spell it, whatever case the script used.
        const automation::MemberInfo* m =
            automation::FindMember(b.object->class_info(), b.name, b.kind);
        return "<automation member " + automation::ToUtf8(b.object->class_info().progid) + "." +
               automation::ToUtf8(m != nullptr ? m->name : b.name) + ">";
      });

  py::class_<LateBound>(m, "Object", "A late-bound automation object.")
      .def("__getattr__", &GetAttribute)
      .def("__setattr__", &SetAttribute)
      .def("__call__",
           [](const LateBound& self, const py::args& args, const py::kwargs& kwargs) {
             return Call(BoundMember{self.object, u"", MemberKind::PropertyGet}, args, kwargs);
           })
      .def("__getitem__",
           [](const LateBound& self, const py::object& key) {
             std::vector<Variant> list = IndexArguments(key);
             return FromVariant(InvokeMember(*self.object, u"", MemberKind::PropertyGet, list));
           })
      .def("__setitem__",
           [](const LateBound& self, const py::object& key, const py::object& value) {
             std::vector<Variant> list = IndexArguments(key);
             // The value goes last, after the indices: obj[1, 2] = x sends 1, 2, x.
             list.push_back(ToVariant(value));
             InvokeMember(*self.object, u"", MemberKind::PropertyPut, list);
           })
      .def("__len__",
           [](const LateBound& self) {
             return automation::ToLong(
                 InvokeMember(*self.object, u"Count", MemberKind::PropertyGet, {}));
           })
      .def("__bool__",
           [](const LateBound& self) {
             // Any object is true, as Python objects are; a collection only
             // when it holds something.
             if (!automation::FindMember(self.object->class_info(), u"Count",
                                         MemberKind::PropertyGet)) {
               // Were __bool__ left out, Python would fall back on __len__, and testing an object
               // that has no Count would call a member it lacks.
               return true;
             }
             return automation::ToLong(
                        InvokeMember(*self.object, u"Count", MemberKind::PropertyGet, {})) != 0;
           })
      .def("__iter__",
           [](const LateBound& self) {
             // A collection: its Count items through the default member, from 0.
             const int32_t count = automation::ToLong(
                 InvokeMember(*self.object, u"Count", MemberKind::PropertyGet, {}));
             // All items are fetched before the first is handed out, so the loop runs over a
             // snapshot, and leaving it early does not save any calls.
             py::list items;
             for (int32_t i = 0; i < count; ++i) {
               std::vector<Variant> index{Variant(i)};
               items.append(
                   FromVariant(InvokeMember(*self.object, u"", MemberKind::PropertyGet, index)));
             }
             return py::iter(items);
           })
      .def("__eq__",
           [](const LateBound& a, const py::object& b) {
             // FromVariant makes a new wrapper each time an object is returned, so equality goes
             // by the object inside. __hash__ uses the same reference, which lets two wrappers of
             // one object serve as the same dictionary key.
             return py::isinstance<LateBound>(b) && a.object == b.cast<const LateBound&>().object;
           })
      .def("__hash__", [](const LateBound& a) { return std::hash<ObjectRef>()(a.object); })
      .def("__dir__",
           [](const LateBound& self) {
             std::vector<std::string> names;
             for (const automation::InterfaceInfo* iface : self.object->class_info().interfaces) {
               for (const automation::MemberInfo& member : iface->members) {
                 const std::string name = automation::ToUtf8(member.name);
                 // The same name can occur more than once, as the get and the put of a property or
                 // on several interfaces; it is listed once, at its first place.
                 if (std::find(names.begin(), names.end(), name) == names.end()) {
                   names.push_back(name);
                 }
               }
             }
             return names;
           })
      .def("__repr__",
           [](const LateBound& self) {
             return "<automation.Object " + automation::ToUtf8(self.object->class_info().progid) +
                    ">";
           })
      .def(
          "_call",
          [](const LateBound& self, const std::string& name, const py::args& args,
             const py::kwargs& kwargs) {
            // Goes to the method directly, without attribute lookup, so it also reaches one whose
            // name is hidden by an attribute of this class.
            return Call(BoundMember{self.object, automation::FromUtf8(name), MemberKind::Method},
                        args, kwargs);
          },
          "Calls a method by name.")
      .def(
          "_get",
          [](const LateBound& self, const std::string& name, const py::args& args,
             const py::kwargs& kwargs) {
            // Reads the property at once even when it needs an index, where attribute access would
            // hand back a Member to call.
            return Call(
                BoundMember{self.object, automation::FromUtf8(name), MemberKind::PropertyGet}, args,
                kwargs);
          },
          "Reads a property by name, with index arguments if it takes any.")
      .def(
          "_set",
          [](const LateBound& self, const std::string& name, const py::args& args) {
            // The kind is chosen from list.back(), which needs at least one element.
            if (args.size() == 0) throw py::type_error("automation: _set needs a value");
            std::vector<Variant> list;
            // Indices first and the value last: obj._set("Item", 2, "x") sends 2, "x" and assigns
            // "x".
            for (const py::handle& a : args) list.push_back(ToVariant(a));
            const MemberKind kind =
                list.back().IsObject() ? MemberKind::PropertyPutRef : MemberKind::PropertyPut;
            InvokeMember(*self.object, automation::FromUtf8(name), kind, list);
          },
          "Assigns a property by name: index arguments, then the value.");

  m.def(
      "CreateObject",
      [](const py::str& progid) { return LateBound{automation::CreateObject(ToU16(progid))}; },
      py::arg("progid"),
      "Creates an object by programmatic identifier (or class identifier in braces).");

  m.def(
      "set_locale", [](const std::string& name) { automation::Locale::SetCurrent(name); },
      py::arg("name"), "Selects the process-wide locale by name, for example \"de-DE\".");
  m.def(
      "get_locale", [] { return automation::Locale::Current()->name(); },
      "The name of the locale in force.");

  m.def(
      "set_registry", [](const std::string& path) { automation::SetRegistryPath(path); },
      py::arg("path"), "Chooses the registry file; \"\" restores the default.");
  m.def("registry_path", &automation::RegistryPath, "The registry file in use.");
  m.def(
      "register_library", [](const std::string& path) { automation::RegisterLibraryFile(path); },
      py::arg("path"), "Loads a component library and calls its DllRegisterServer.");
  m.def(
      "unregister_library",
      [](const std::string& path) { automation::UnregisterLibraryFile(path); }, py::arg("path"),
      "Loads a component library and calls its DllUnregisterServer.");

  m.def(
      "can_unload", [](const std::string& path) { return automation::LibraryCanUnload(path); },
      py::arg("path"), "Whether the component library has no live object (DllCanUnloadNow).");
  m.def(
      "members",
      [](const LateBound& object) {
        py::list rows;
        for (const automation::InterfaceInfo* iface : object.object->class_info().interfaces) {
          // Slots are counted anew for each interface, one per entry of its table. Repeated names
          // are kept, unlike in __dir__, since leaving one out would shift the slots after it.
          int slot = automation::kFirstMemberSlot;
          for (const automation::MemberInfo& member : iface->members) {
            rows.append(py::make_tuple(ToPy(iface->name), slot++, ToPy(member.name),
                                       ToPy(automation::MemberSignature(member))));
          }
        }
        return rows;
      },
      py::arg("object"),
      "The object's members as (interface, slot, name, signature), in slot order.");

  // Held by shared_ptr because set_clock takes one: the script's object and the installed clock
  // are the same, so calling set or advance afterwards moves the time the process sees.
  py::class_<automation::FixedClock, std::shared_ptr<automation::FixedClock>>(
      m, "FixedClock", "A clock that stands still until told to move; install it with set_clock.")
      .def(py::init([](const py::object& now) {
             // The argument takes the usual path through ToVariant, so a datetime, a date or
             // another value that ToDate accepts will do.
             return std::make_shared<automation::FixedClock>(automation::ToDate(ToVariant(now)));
           }),
           py::arg("now"))
      .def(
          "set",
          [](automation::FixedClock& clock, const py::object& now) {
            clock.Set(automation::ToDate(ToVariant(now)));
          },
          py::arg("now"))
      .def("advance", &automation::FixedClock::Advance, py::arg("seconds"))
      .def("now", [](automation::FixedClock& clock) { return FromVariant(Variant(clock.Now())); });
  // None arrives as a null pointer; without none(true) pybind11 would not promise to let it
  // through.
  m.def(
      "set_clock",
      [](const std::shared_ptr<automation::FixedClock>& clock) { automation::SetClock(clock); },
      py::arg("clock").none(true),
      "Installs a clock for the process; None restores the system clock.");
  m.def(
      "now", [] { return FromVariant(Variant(automation::Now())); },
      "The current local date and time as the components see it.");
}
