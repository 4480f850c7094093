// Value conversion between Python and automation values, for the module
// `automation`: Python values to Variants (with the type a member's parameter
// wants, where it matters) and back, texts to and from UTF-16, the value types
// of the module (Null, Empty, Missing, Nothing, ErrorValue, Ref) and the
// translation of C++ failures into Python exceptions (an Error becomes
// automation.AutomationError).
//
// Everything here runs with the interpreter lock held.
#pragma once

#include <Python.h>
#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

#include "automation/values/Error.h"
#include "automation/values/Variant.h"

namespace pyautomation {

namespace py = pybind11;

// Defines AutomationError, MemberNotFoundError, Null, Empty, Missing, Nothing,
// ErrorValue and Ref
// in the module, and keeps what the conversions need at hand.
void DefineValues(py::module_& module);

// Throws the Python error already set as py::error_already_set; out of line,
// so that Check stays small enough to inline on every cell of a fetch.
[[noreturn]] void ThrowPythonError();

// `result` when it is not null; else the Python error already set is thrown
// (py::error_already_set).
inline PyObject* Check(PyObject* result) {
  if (result == nullptr) [[unlikely]]
    ThrowPythonError();
  return result;
}
// `object` with one more reference, to hand out.
inline PyObject* NewReference(PyObject* object) {
  Py_INCREF(object);
  return object;
}

// Text crosses as UTF-16 units, unpaired surrogates included: a String holds
// any sequence of units, and so does a Python str. `text` must be a str.
std::u16string TextOf(PyObject* text);
// A new reference.
PyObject* NewText(std::u16string_view text);

// The automation value of a Python value. `wanted` is the type of the
// parameter it goes to (VarType::Variant when there is none): it decides what
// an int beyond a Long becomes. Raises TypeError for a value without an
// automation type.
automation::Variant ToVariant(PyObject* value,
                              automation::VarType wanted = automation::VarType::Variant);
// The variable of an automation.Ref, or nullptr for any other value. Only
// touch it with the interpreter lock held: another thread may assign it.
automation::Variant* RefVariable(PyObject* value);

// The Python value of an automation value, a new reference.
PyObject* FromVariant(const automation::Variant& value);
// FromVariant's work for values other than texts, Longs and Doubles.
PyObject* FromOtherVariant(const automation::Variant& value, PyObject* null);
// Likewise, with Null read as `null` (None for dbapi rows, say). Texts,
// Longs and Doubles, most of what rows hold, are tried inline first: one
// test each instead of finding the type.
inline PyObject* FromVariant(const automation::Variant& value, PyObject* null) {
  if (const std::u16string* text = value.get_if<std::u16string>()) return NewText(*text);
  if (const int32_t* n = value.get_if<int32_t>()) return Check(PyLong_FromLong(*n));
  if (const double* x = value.get_if<double>()) return Check(PyFloat_FromDouble(*x));
  return FromOtherVariant(value, null);
}
inline py::object ToPython(const automation::Variant& value) {
  return py::reinterpret_steal<py::object>(FromVariant(value));
}

// Raises `error` as an automation.AutomationError.
void RaiseAutomationError(const automation::Error& error);
// Sets `error` (438, about an attribute name) as the Python error, an
// automation.MemberNotFoundError, which is also an AttributeError.
void RaiseMemberNotFound(const automation::Error& error);
// Sets the Python error for the C++ exception being handled; call it in a
// catch (...) block of a function that Python calls directly.
void SetPythonError();

}  // namespace pyautomation
