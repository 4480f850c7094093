/*
 * Converts values in both directions between Python objects and automation Variants, and turns C++
 * failures into Python exceptions. ToVariant tests the commonest exact types itself and leaves the
 * rest to OtherValue, which hands over to a helper for each kind; FromOtherVariant goes the other
 * way, switching on the Variant's type. Both rely on the process-wide `known` table of Python
 * objects, which DefineValues fills, so DefineValues has to run before the first conversion.
 * Values that do not fit are thrown as automation Errors, and functions called directly by the
 * interpreter pass those to SetPythonError from their catch block. All of it touches Python
 * objects and needs the interpreter lock.
 */
#include "python/Values.h"

#include <datetime.h>
#include <pybind11/eval.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "automation/conversion/Convert.h"
#include "automation/hosting/MemberTable.h"
#include "automation/values/Date.h"
#include "python/LateBinding.h"

namespace pyautomation {

using automation::Error;
using automation::Variant;
using automation::VarType;

namespace {

// automation.Null, Empty, Missing and Nothing.
struct Special {
  // The order matters: __repr__ uses the kind as an index into its array of names.
  enum Kind { kNull, kEmpty, kMissing, kNothing } kind;
};

// Keeps an error code as plain data, so that an error value can be passed and compared in a script
// without being raised.
struct PyErrorValue {
  int32_t code;
};

// A variable that a by-reference argument writes into.
struct PyRef {
  // RefVariable hands out the address of this field, so a call can write straight into the Python
  // object.
  Variant value;
};

// What the conversions look up often, kept for the life of the process (the
// references are never released: the module is never unloaded).
struct Known {
  PyObject* automation_error = nullptr;
  PyObject* member_not_found = nullptr;
  PyObject* null = nullptr;
  PyObject* empty = nullptr;
  PyObject* missing = nullptr;
  PyObject* nothing = nullptr;
  PyObject* ref_type = nullptr;
  PyObject* error_value_type = nullptr;
  PyObject* decimal = nullptr;           // decimal.Decimal
  PyObject* currency_context = nullptr;  // decimal.Context(prec=40)
  PyObject* currency_step = nullptr;     // Decimal("0.0001")
  PyObject* round_half_even = nullptr;
  PyObject* currency_limit = nullptr;  // 10**15, far beyond the range
};
// Null in every field until DefineValues has run. Other code borrows these pointers and must not
// release them.
Known known;

// Microseconds are cut to milliseconds, not rounded: 999,999 becomes 999, so the time never
// carries into the next second.
Variant DateFromParts(int year, int month, int day, int hour, int minute, int second,
                      int microsecond) {
  std::optional<automation::Date> date =
      automation::MakeDate({year, month, day, hour, minute, second, microsecond / 1000});
  if (!date) throw Error(automation::kOverflow, u"The date is outside the Date range");
  return Variant(*date);
}

// The digits of an int for a message; Python refuses the text of very long
// ones, and then the message does without.
std::u16string DigitsForMessage(PyObject* value) {
  PyObject* text = PyObject_Str(value);
  if (text == nullptr) {
    // The caller is about to throw an Error of its own, so the failed str() must not stay pending
    // in the interpreter.
    PyErr_Clear();
    return u"the integer";
  }
  std::u16string digits = TextOf(text);
  Py_DECREF(text);
  return digits;
}

// Builds the error without throwing it, so that each call site has a visible `throw` that ends its
// path.
Error DoesNotFit(PyObject* value, std::u16string_view what) {
  return Error(automation::kOverflow, u"Overflow: " + DigitsForMessage(value) +
                                          u" does not fit in " + std::u16string(what));
}

// An int that fits neither a LongLong nor a Currency, as a Decimal when it
// has at most 29 digits.
std::optional<automation::Decimal> WholeDecimal(PyObject* value) {
  py::object text = py::reinterpret_steal<py::object>(PyObject_Str(value));
  if (!text) {
    PyErr_Clear();  // too many digits for Python to show
    return std::nullopt;
  }
  std::string digits = py::handle(text).cast<std::string>();
  // Also serves as the count of characters to skip: "-12" gives true and the digits from position
  // 1, "12" gives false and the digits from position 0.
  const bool negative = digits[0] == '-';
  return automation::Decimal::FromExactDigits(negative, std::string_view(digits).substr(negative),
                                              0);
}

// An int beyond a Long becomes what the parameter wants; for a Variant, the
// first of LongLong, Decimal and Double that holds it exactly.
Variant WideInteger(PyObject* value, VarType wanted) {
  int overflow = 0;
  // On overflow n is -1 and no Python error is set, so n means something only where overflow is 0.
  const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
  switch (wanted) {
    case VarType::Integer:
      throw DoesNotFit(value, u"an Integer");
    case VarType::Long:
      throw DoesNotFit(value, u"a Long");
    case VarType::Byte:
      throw DoesNotFit(value, u"a Byte");
    case VarType::LongLong:
      if (overflow != 0) throw DoesNotFit(value, u"a LongLong");
      return Variant(int64_t{n});
    case VarType::Decimal:
      if (std::optional<automation::Decimal> d = WholeDecimal(value)) return Variant(*d);
      throw DoesNotFit(value, u"a Decimal");
    case VarType::Boolean:
      // IntegerValue sends only numbers outside the Long range here, so zero cannot occur.
      return Variant(true);  // not zero
    case VarType::String:
      return Variant(TextOf(py::str(value).ptr()));
    case VarType::Single:
    case VarType::Double:
    case VarType::Date: {
      // Rounding is accepted when a floating type or a Date is asked for: 2**53 + 1 arrives as
      // 2**53. Only an int beyond the range of a Double is refused. The result is a Double even
      // for Single and Date.
      const double d = PyLong_AsDouble(value);
      if (d == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        throw DoesNotFit(value, u"a Double");
      }
      return Variant(d);
    }
    default:
      break;
  }
  // Currency is a count of ten-thousandths, so the whole number is multiplied by 10,000:
  // 3,000,000,000 is stored as 30,000,000,000,000. The bound is tested before the multiplication,
  // which therefore cannot overflow.
  if (wanted == VarType::Currency) {
    // Currency holds whole numbers up to 922,337,203,685,477 either way.
    constexpr long long kCurrencyWhole = INT64_MAX / 10000;
    if (overflow == 0 && n >= -kCurrencyWhole && n <= kCurrencyWhole) {
      return Variant(automation::Currency::FromScaled(n * 10000));
    }
    throw DoesNotFit(value, u"a Currency");
  }
  // From here on no particular type was asked for. 3,000,000,000 leaves as a LongLong, while 2**63
  // is one too many for that and goes on to Decimal.
  if (overflow == 0) return Variant(int64_t{n});
  if (std::optional<automation::Decimal> d = WholeDecimal(value)) return Variant(*d);
  // The last resort has to be exact, so the Double is turned back into an int and compared. 2**100
  // has 31 digits, too many for a Decimal, but survives the round trip and is accepted; 2**100 + 1
  // comes back as 2**100 and is refused.
  const double d = PyLong_AsDouble(value);
  if (d == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
  } else {
    py::object back = py::reinterpret_steal<py::object>(Check(PyLong_FromDouble(d)));
    const int same = PyObject_RichCompareBool(back.ptr(), value, Py_EQ);
    if (same < 0) throw py::error_already_set();
    if (same == 1) return Variant(d);
  }
  throw DoesNotFit(value, u"a Decimal, nor exactly in a Double");
}

// An int in the Long range becomes a Long whatever `wanted` says; nothing is narrowed here. With
// an Integer wanted, 70,000 still leaves as a Long, while 3,000,000,000 reaches WideInteger and is
// refused.
Variant IntegerValue(PyObject* value, VarType wanted) {
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
  // -1 is also a proper value, so only a pending Python error tells a failure from the number
  // itself.
  if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow == 0 && n >= INT32_MIN && n <= INT32_MAX) return Variant(static_cast<int32_t>(n));
  return WideInteger(value, wanted);
}

// Each element is converted on its own, with no wanted type. A nested list becomes an array held
// in an element: [[1, 2], [3, 4]] gives one dimension of two arrays, not a two-by-two array.
Variant SequenceValue(PyObject* value) {
  // Nesting counts against the interpreter's recursion limit, so a list that
  // holds itself, or one nested too deeply, raises RecursionError instead of
  // exhausting the stack.
  struct Nesting {
    // If this throws, the destructor does not run, which is right: a refused Py_EnterRecursiveCall
    // has not been counted and must not be left.
    Nesting() {
      if (Py_EnterRecursiveCall(" while converting a sequence to an array")) {
        throw py::error_already_set();
      }
    }
    ~Nesting() { Py_LeaveRecursiveCall(); }
  } nesting;
  py::object items = py::reinterpret_steal<py::object>(Check(PySequence_Fast(value, "")));
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.ptr());
  std::vector<Variant> elements;
  elements.reserve(static_cast<size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    elements.push_back(ToVariant(PySequence_Fast_GET_ITEM(items.ptr(), i)));
  }
  return Variant(automation::SafeArray::FromVector(std::move(elements)));
}

// A Currency parameter rounds a decimal.Decimal to four decimals, a Single or
// Double one takes its nearest float; anything else takes it exactly, as a
// Decimal, or refuses it.
Variant DecimalValue(PyObject* value, VarType wanted) {
  py::handle amount(value);
  // NaN and the infinities are refused although a float could hold them, in line with the other
  // branches, none of which lets a non-finite amount through.
  if (wanted == VarType::Single || wanted == VarType::Double) {
    if (!amount.attr("is_finite")().cast<bool>()) {
      throw Error(automation::kOverflow, u"Overflow: the amount is not a finite number");
    }
    return Variant(py::cast<double>(py::float_(py::reinterpret_borrow<py::object>(amount))));
  }
  if (wanted != VarType::Currency) {
    if (!amount.attr("is_finite")().cast<bool>()) {
      throw Error(automation::kOverflow, u"Overflow: the amount is not a finite number");
    }
    // The digits and exponent as they are: the caller's context plays no part.
    py::tuple parts = amount.attr("as_tuple")();
    // Tested for finiteness first because as_tuple gives a letter instead of a number as the
    // exponent of NaN or infinity, and this cast would fail. For Decimal("1.50") the parts are
    // sign 0, digits 1, 5, 0 and exponent -2, which makes a scale of 2 and keeps the trailing
    // zero.
    const int64_t exponent = parts[2].cast<int64_t>();
    std::string digits;
    for (py::handle digit : py::tuple(parts[1])) {
      digits += static_cast<char>('0' + digit.cast<int>());
    }
    if (std::optional<automation::Decimal> d =
            automation::Decimal::FromExactDigits(parts[0].cast<int>() != 0, digits, -exponent)) {
      return Variant(*d);
    }
    throw Error(automation::kOverflow, u"Overflow: " + TextOf(py::str(amount).ptr()) +
                                           u" does not fit exactly in a Decimal");
  }
  // Rounded once, in a context of our own (the caller's precision and traps
  // do not apply); NaN, infinities and amounts far beyond the range are
  // refused before their digits are ever expanded.
  if (!amount.attr("is_finite")().cast<bool>() ||
      amount.attr("copy_abs")() >= py::handle(known.currency_limit)) {
    throw Error(automation::kOverflow, u"Overflow: the amount is too large");
  }
  py::handle context(known.currency_context);
  // Quantize rounds to four decimals, halves to the even digit, and scaleb then moves the point:
  // 2.50005 becomes 2.5000 and then 25000. Below the limit of 10**15 the result has at most 20
  // digits, well within the context's precision of 40.
  py::object scaled = amount
                          .attr("quantize")(py::handle(known.currency_step),
                                            py::handle(known.round_half_even), context)
                          .attr("scaleb")(4, context);
  py::int_ whole(scaled);
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
  // The limit tested above is coarser than the Currency range: 999,999,999,999,999 passes it, but
  // its scaled form exceeds 64 bits and is caught here.
  if (overflow != 0) throw Error(automation::kOverflow, u"Overflow: the amount is too large");
  return Variant(automation::Currency::FromScaled(n));
}

// Takes anything with a contiguous buffer, one Byte per byte of memory, so a memoryview of wider
// items arrives as its raw bytes. A memoryview with gaps raises Python's own error. Empty input
// gives an empty array, which comes back to Python as a list.
Variant BytesValue(PyObject* value) {
  Py_buffer view;
  if (PyObject_GetBuffer(value, &view, PyBUF_C_CONTIGUOUS) != 0) throw py::error_already_set();
  const auto* bytes = static_cast<const uint8_t*>(view.buf);
  std::vector<Variant> elements(bytes, bytes + view.len);
  PyBuffer_Release(&view);
  return Variant(automation::SafeArray::FromVector(std::move(elements)));
}

// A byte array: one dimension and nothing but Bytes. An empty array cannot
// tell, and stays a list.
bool IsByteArray(const automation::SafeArray& array) {
  if (array.dimensions() != 1 || array.elements().empty()) return false;
  for (const Variant& element : array.elements()) {
    if (element.type() != VarType::Byte) return false;
  }
  return true;
}

// The datetime test has to come first: datetime is a subclass of date, and the date branch would
// drop its time of day.
Variant DateTimeValue(PyObject* value) {
  if (PyDateTime_Check(value)) {
    py::object local = py::reinterpret_borrow<py::object>(value);
    // An aware datetime is moved to the machine's local zone before its tzinfo is dropped, so it
    // keeps its instant; just dropping the tzinfo would keep the clock reading of the other zone.
    if (PyDateTime_DATE_GET_TZINFO(value) != Py_None) {
      local = local.attr("astimezone")().attr("replace")(py::arg("tzinfo") = py::none());
    }
    PyObject* d = local.ptr();
    return DateFromParts(PyDateTime_GET_YEAR(d), PyDateTime_GET_MONTH(d), PyDateTime_GET_DAY(d),
                         PyDateTime_DATE_GET_HOUR(d), PyDateTime_DATE_GET_MINUTE(d),
                         PyDateTime_DATE_GET_SECOND(d), PyDateTime_DATE_GET_MICROSECOND(d));
  }
  if (PyDate_Check(value)) {
    return DateFromParts(PyDateTime_GET_YEAR(value), PyDateTime_GET_MONTH(value),
                         PyDateTime_GET_DAY(value), 0, 0, 0, 0);
  }
  // What remains is a time. It is put on 30 December 1899, day zero of the Date type, so that only
  // the time of day counts.
  return DateFromParts(1899, 12, 30, PyDateTime_TIME_GET_HOUR(value),
                       PyDateTime_TIME_GET_MINUTE(value), PyDateTime_TIME_GET_SECOND(value),
                       PyDateTime_TIME_GET_MICROSECOND(value));
}

// Everything but the exact built-in types, which ToVariant takes first.
Variant OtherValue(PyObject* value, VarType wanted) {
  // These four are single objects made by DefineValues, so comparing addresses is enough.
  if (value == known.null) return Variant(automation::Null);
  if (value == known.empty) return Variant();
  if (value == known.missing) return Variant::Missing();
  if (value == known.nothing) return Variant::Nothing();
  if (PyObject_TypeCheck(value, reinterpret_cast<PyTypeObject*>(known.ref_type))) {
    // Passes on a copy of what the Ref holds now. Nothing is written back on this path;
    // by-reference passing goes through RefVariable.
    return py::handle(value).cast<const PyRef&>().value;
  }
  if (PyObject_TypeCheck(value, reinterpret_cast<PyTypeObject*>(known.error_value_type))) {
    return Variant(automation::ErrorValue{py::handle(value).cast<const PyErrorValue&>().code});
  }
  // Subclasses of the built-in types (an IntEnum, a str subclass).
  if (PyLong_Check(value)) return IntegerValue(value, wanted);
  if (PyFloat_Check(value)) return Variant(PyFloat_AsDouble(value));
  if (PyUnicode_Check(value)) return Variant(TextOf(value));
  if (PyList_Check(value) || PyTuple_Check(value)) return SequenceValue(value);
  // isinstance can fail with a Python error, answering -1, which must not be taken for a yes. The
  // test comes after the cheap flag tests.
  const int is_decimal = PyObject_IsInstance(value, known.decimal);
  if (is_decimal < 0) throw py::error_already_set();
  if (is_decimal) return DecimalValue(value, wanted);
  if (PyBytes_Check(value) || PyByteArray_Check(value) || PyMemoryView_Check(value)) {
    return BytesValue(value);
  }
  if (PyDate_Check(value) || PyTime_Check(value)) return DateTimeValue(value);
  throw py::type_error(std::string("automation: no automation type for a Python ") +
                       Py_TYPE(value)->tp_name);
}

// The elements of dimension `dimension` and below, starting at `offset`, as
// nested lists (the first index outermost).
py::object ArrayToList(const automation::SafeArray& array, int dimension, size_t offset,
                       size_t stride) {
  const auto& bound = array.bounds()[dimension];
  py::list list(bound.count);
  for (int32_t i = 0; i < bound.count; ++i) {
    // The first index varies fastest in memory, so each dimension's stride is the product of the
    // counts before it. With counts 2 and 3, the element [1][2] lies at 1 * 1 + 2 * 2 = 5.
    const size_t at = offset + static_cast<size_t>(i) * stride;
    py::object element = dimension + 1 == array.dimensions()
                             ? ToPython(array.elements()[at])
                             : ArrayToList(array, dimension + 1, at, stride * bound.count);
    PyList_SET_ITEM(list.ptr(), i, element.release().ptr());
  }
  return list;
}

// Decimal((sign, digits, -4)) for a count of ten-thousandths: built from its
// digits, with no text and no arithmetic in Python.
PyObject* CurrencyDecimal(int64_t scaled) {
  // Negated as unsigned because the lowest int64_t has no positive counterpart in that type.
  uint64_t magnitude =
      scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  // Collected from the last digit backwards and reversed when the tuple is filled; a 64-bit
  // magnitude has at most 20 digits. The loop body runs at least once, so zero yields the single
  // digit 0. For -12345 the parts are sign 1, digits 1 to 5 and exponent -4: Decimal("-1.2345").
  int digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<int>(magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  py::tuple figures(count);
  for (int i = 0; i < count; ++i)
    PyTuple_SET_ITEM(figures.ptr(), i, Check(PyLong_FromLong(digits[count - 1 - i])));
  py::tuple parts(3);
  PyTuple_SET_ITEM(parts.ptr(), 0, Check(PyLong_FromLong(scaled < 0 ? 1 : 0)));
  PyTuple_SET_ITEM(parts.ptr(), 1, figures.release().ptr());
  PyTuple_SET_ITEM(parts.ptr(), 2, Check(PyLong_FromLong(-4)));
  return Check(PyObject_CallOneArg(known.decimal, parts.ptr()));
}

// A reference kept for the life of the process.
PyObject* Keep(py::object object) { return object.release().ptr(); }

}  // namespace

// Needs a Python error to be pending already; it carries that error through C++ frames.
void ThrowPythonError() { throw py::error_already_set(); }

// Python stores a str in units of 1, 2 or 4 bytes, according to its widest character. The first
// two kinds map unit for unit to UTF-16; only the third can need more units than characters.
// `text` must be a str.
std::u16string TextOf(PyObject* text) {
  if (PyUnicode_READY(text) != 0) throw py::error_already_set();
  const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
  const void* data = PyUnicode_DATA(text);
  switch (PyUnicode_KIND(text)) {
    case PyUnicode_1BYTE_KIND: {
      const auto* units = static_cast<const Py_UCS1*>(data);
      return std::u16string(units, units + length);
    }
    case PyUnicode_2BYTE_KIND:
      return std::u16string(static_cast<const char16_t*>(data), static_cast<size_t>(length));
    default: {
      // Characters beyond the 16-bit plane become surrogate pairs; lone
      // surrogates stay the units they are.
      const auto* chars = static_cast<const Py_UCS4*>(data);
      std::u16string units;
      units.reserve(static_cast<size_t>(length) * 2);
      for (Py_ssize_t i = 0; i < length; ++i) {
        const Py_UCS4 c = chars[i];
        if (c < 0x10000) {
          units.push_back(static_cast<char16_t>(c));
        } else {
          // U+1F600 less 0x10000 is 0xF600: its upper bits give 0xD83D and its lower ten bits
          // 0xDE00.
          units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
          units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
      }
      return units;
    }
  }
}

PyObject* NewText(std::u16string_view text) {
  // Copied as ASCII while the OR of the units is taken, since database texts
  // mostly are; the OR then says whether that was right, or which of the
  // kinds PyUnicode_New tells apart (below 0x80, below 0x100, wider) the
  // text needs instead.
  const char16_t* units = text.data();
  const auto size = static_cast<Py_ssize_t>(text.size());
  PyObject* ascii = Check(PyUnicode_New(size, 0x7F));
  Py_UCS1* chars = PyUnicode_1BYTE_DATA(ascii);
  // The OR stays below 0x80 or 0x100 exactly when every unit does, because both limits are powers
  // of two. One test after the loop thus replaces a branch per character.
  char16_t all = 0;
  for (Py_ssize_t k = 0; k < size; ++k) {
    const char16_t unit = units[k];
    all |= unit;
    chars[k] = static_cast<Py_UCS1>(unit);
  }
  if (all < 0x80) return ascii;
  // Latin-1 text fits the same bytes, but the object was created as ASCII and its kind is fixed at
  // creation, so a new one is needed.
  Py_DECREF(ascii);
  if (all < 0x100) {
    PyObject* out = Check(PyUnicode_New(size, 0xFF));
    Py_UCS1* latin = PyUnicode_1BYTE_DATA(out);
    for (Py_ssize_t k = 0; k < size; ++k) latin[k] = static_cast<Py_UCS1>(units[k]);
    return out;
  }
  bool surrogates = false;
  for (char16_t unit : text) surrogates |= unit >= 0xD800 && unit <= 0xDFFF;
  if (!surrogates) {
    return Check(PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, text.data(),
                                           static_cast<Py_ssize_t>(text.size())));
  }
  // Pairs join into one character; unpaired surrogates stay as they are.
  int little_endian = -1;
  // The byte order is given as -1, little-endian, instead of 0, so that a leading U+FEFF stays in
  // the text and is not swallowed as a byte order mark. "surrogatepass" keeps an unpaired
  // surrogate from raising an error.
  return Check(PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.data()),
                                     static_cast<Py_ssize_t>(text.size() * 2), "surrogatepass",
                                     &little_endian));
}

// `wanted` affects only ints and decimal.Decimal; other values convert the same way whatever the
// parameter's type.
Variant ToVariant(PyObject* value, VarType wanted) {
  PyTypeObject* type = Py_TYPE(value);
  if (type == &PyUnicode_Type) return Variant(TextOf(value));
  if (type == &PyLong_Type) return IntegerValue(value, wanted);
  if (type == &PyFloat_Type) return Variant(PyFloat_AS_DOUBLE(value));
  // bool is a subclass of int, so without this line True would reach the int test in OtherValue
  // and become the Long 1.
  if (type == &PyBool_Type) return Variant(value == Py_True);
  if (value == Py_None) return Variant();
  if (const automation::ObjectRef* object = ObjectOf(value)) return Variant(*object);
  return OtherValue(value, wanted);
}

// Answers nullptr for anything that is not a Ref; the exact type tests spare common arguments the
// subclass check. The pointer leads into the Python object, so the caller must keep that object
// alive while using it.
Variant* RefVariable(PyObject* value) {
  PyTypeObject* type = Py_TYPE(value);
  if (type != &PyUnicode_Type && type != &PyLong_Type && type != &PyFloat_Type &&
      PyObject_TypeCheck(value, reinterpret_cast<PyTypeObject*>(known.ref_type))) {
    return &py::handle(value).cast<PyRef&>().value;
  }
  return nullptr;
}

PyObject* FromVariant(const Variant& v) { return FromVariant(v, known.null); }

// Long, Double and String have no case here and would end in the type mismatch, so the caller has
// to deal with them first. `null` stands in for a Null in `v` itself; it is not passed down to the
// elements of an array.
PyObject* FromOtherVariant(const Variant& v, PyObject* null) {
  const Variant& d = v.Deref();
  switch (d.type()) {
    case VarType::Empty:
      return NewReference(Py_None);
    case VarType::Null:
      return NewReference(null);
    case VarType::Integer:
      return Check(PyLong_FromLong(*d.get_if<int16_t>()));
    case VarType::Byte:
      return Check(PyLong_FromLong(*d.get_if<uint8_t>()));
    case VarType::Single:
      return Check(PyFloat_FromDouble(*d.get_if<float>()));
    case VarType::Currency:
      // Goes through the scaled integer, so four decimals always show: 15000 becomes
      // Decimal("1.5000").
      return CurrencyDecimal(d.get_if<automation::Currency>()->scaled());
    case VarType::LongLong:
      return Check(PyLong_FromLongLong(*d.get_if<int64_t>()));
    case VarType::Decimal: {
      // From its text, which keeps the scale (Decimal("1.50")).
      const std::string text = d.get_if<automation::Decimal>()->ToText();
      return py::handle(known.decimal)(py::str(text)).release().ptr();
    }
    case VarType::Date: {
      // Naive local time, to the millisecond: rounding to the second would
      // carry 23:59:59.700 into the next day.
      std::optional<automation::DateParts> parts = automation::SplitDate(
          *d.get_if<automation::Date>(), automation::DatePrecision::kMillisecond);
      if (!parts) throw Error(automation::kOverflow, u"The Date is outside the range of dates");
      return Check(PyDateTime_FromDateAndTime(parts->year, parts->month, parts->day, parts->hour,
                                              parts->minute, parts->second,
                                              parts->millisecond * 1000));
    }
    case VarType::Boolean:
      return NewReference(*d.get_if<bool>() ? Py_True : Py_False);
    case VarType::Error:
      if (d.IsMissing()) return NewReference(known.missing);
      return py::cast(PyErrorValue{d.get_if<automation::ErrorValue>()->code}).release().ptr();
    case VarType::Object: {
      const automation::ObjectRef& object = *d.object();
      if (!object) return NewReference(known.nothing);
      return WrapObject(object);
    }
    case VarType::Array: {
      const automation::SafeArray& array = *d.array();
      // ArrayToList reads the bounds of its first dimension at once, and an array without
      // dimensions has none.
      if (array.dimensions() == 0) return Check(PyList_New(0));
      if (IsByteArray(array)) {
        std::string bytes;
        bytes.reserve(array.elements().size());
        for (const Variant& element : array.elements()) {
          bytes += static_cast<char>(*element.get_if<uint8_t>());
        }
        return Check(
            PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
      }
      return ArrayToList(array, 0, 0, 1).release().ptr();
    }
    default:
      break;
  }
  throw Error(automation::kTypeMismatch, u"A value of this type has no Python form");
}

namespace {

// Leaves the exception pending in the interpreter and returns normally; the caller still has to
// report the failure. Building the texts can throw instead, which the callers must allow for.
void RaiseAs(PyObject* type, const Error& e) {
  py::object description = py::reinterpret_steal<py::object>(NewText(e.description()));
  py::object source = py::reinterpret_steal<py::object>(NewText(e.source()));
  py::object code = e.engine_code().empty() ? py::object(py::none()) : py::str(e.engine_code());
  PyObject* error =
      PyObject_CallFunction(type, "iOOO", e.number(), description.ptr(), source.ptr(), code.ptr());
  if (error == nullptr) return;  // that failure is the error raised
  // PyErr_SetObject takes a reference of its own, so the one from the call is released afterwards.
  PyErr_SetObject(type, error);
  Py_DECREF(error);
}

}  // namespace

void RaiseAutomationError(const Error& e) { RaiseAs(known.automation_error, e); }

// Unlike RaiseAutomationError, this lets no Python error out as a C++ exception: if building the
// error fails, that failure becomes the pending one.
void RaiseMemberNotFound(const Error& e) {
  try {
    RaiseAs(known.member_not_found, e);
  } catch (py::error_already_set& inner) {
    inner.restore();
  }
}

// Call only from inside a catch block: the bare `throw` re-raises the exception being handled, and
// with none it ends the process. The derived types stand before std::exception, which would
// otherwise catch them first and turn a TypeError or MemoryError into a RuntimeError.
void SetPythonError() {
  try {
    throw;
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const py::builtin_exception& e) {
    e.set_error();
  } catch (const Error& e) {
    // An exception thrown inside a handler is not seen by the handlers beside it, so this one
    // needs its own try to keep it from escaping into the interpreter.
    try {
      RaiseAutomationError(e);
    } catch (py::error_already_set& inner) {
      inner.restore();
    }
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "automation: unknown failure");
  }
}

void DefineValues(py::module_& m) {
  // The date checks and accessors above go through the table this loads, and would read a null
  // pointer without it.
  PyDateTime_IMPORT;
  if (PyDateTimeAPI == nullptr) throw py::error_already_set();

  py::module_ support = py::module_::import("automation._support");
  m.attr("AutomationError") = support.attr("AutomationError");
  m.attr("MemberNotFoundError") = support.attr("MemberNotFoundError");
  known.automation_error = Keep(m.attr("AutomationError"));
  known.member_not_found = Keep(m.attr("MemberNotFoundError"));
  // Covers functions bound through pybind11, which catches their exceptions itself; functions
  // registered as plain PyMethodDef entries call SetPythonError instead. Other exception types
  // leave this lambda again and go on to the next translator.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const Error& e) {
      RaiseAutomationError(e);
    }
  });

  py::module_ decimal = py::module_::import("decimal");
  known.decimal = Keep(decimal.attr("Decimal"));
  known.currency_context = Keep(decimal.attr("Context")(py::arg("prec") = 40));
  known.currency_step = Keep(decimal.attr("Decimal")("0.0001"));
  known.round_half_even = Keep(decimal.attr("ROUND_HALF_EVEN"));
  known.currency_limit = Keep(py::int_(1'000'000'000'000'000LL));

  // Has to be registered before `special` below casts values of this type to Python.
  py::class_<Special>(m, "_Special")
      .def("__repr__",
           [](const Special& s) {
             static const char* const names[] = {"automation.Null", "automation.Empty",
                                                 "automation.Missing", "automation.Nothing"};
             return std::string(names[s.kind]);
           })
      .def("__bool__", [](const Special&) { return false; });
  auto special = [&](const char* name, Special::Kind kind) {
    // The module and `known` share this one object, which is what lets OtherValue recognise it by
    // address.
    py::object value = py::cast(Special{kind});
    m.attr(name) = value;
    return Keep(value);
  };
  known.null = special("Null", Special::kNull);
  known.empty = special("Empty", Special::kEmpty);
  known.missing = special("Missing", Special::kMissing);
  known.nothing = special("Nothing", Special::kNothing);

  known.error_value_type = Keep(
      py::class_<PyErrorValue>(m, "ErrorValue", "An automation error value (not a raised error).")
          .def(py::init<int32_t>(), py::arg("code"))
          .def_readonly("code", &PyErrorValue::code)
          .def("__eq__",
               [](const PyErrorValue& a, const PyErrorValue& b) { return a.code == b.code; })
          .def("__repr__", [](const PyErrorValue& e) {
            return "automation.ErrorValue(" + std::to_string(e.code) + ")";
          }));

  // The initial value and each assignment go through ToVariant at once, so an unsupported value
  // raises there and not at the later call. Without an argument the Ref holds Empty. Reading
  // .value builds a new Python value from the Variant, so a changed list has to be assigned back.
  known.ref_type =
      Keep(py::class_<PyRef>(m, "Ref",
                             "A variable for a by-reference argument; read .value after the call.")
               .def(py::init([](const py::object& value) { return PyRef{ToVariant(value.ptr())}; }),
                    py::arg("value") = py::none())
               .def_property(
                   "value", [](const PyRef& r) { return ToPython(r.value); },
                   [](PyRef& r, const py::object& value) { r.value = ToVariant(value.ptr()); })
               .def("__repr__", [](const PyRef& r) {
                 return "automation.Ref(" + py::repr(ToPython(r.value)).cast<std::string>() + ")";
               }));
}

}  // namespace pyautomation
