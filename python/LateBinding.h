// Late binding for the module `automation`: the types automation.Object (an
// automation object as scripts see it) and automation.Member (one of its
// members, ready to be called), and automation.Row (a recordset row as it was
// read).
//
// An attribute is looked up once per object and name: the member objects of
// an object are kept with it, and what a name means for a class (which
// member, whether reading it calls it) is kept per class. Names the type
// itself defines (__class__, _call, …) take the normal path. Calls go
// straight to the member resolved then, past the look-up by name.
//
// Everything here runs with the interpreter lock held; members run without it.
#pragma once

#include <Python.h>
#include <pybind11/pybind11.h>

#include "automation/hosting/Object.h"

namespace pyautomation {

namespace py = pybind11;

// Defines Object, Member and Row in the module.
void DefineLateBinding(py::module_& module);

// Defines _fetch, rows in bulk as tuples (python/Rows.cpp).
void DefineRows(py::module_& module);

// A new automation.Object for `object` (which must not be null).
PyObject* WrapObject(automation::ObjectRef object);
// The object an automation.Object stands for, or nullptr for any other value.
const automation::ObjectRef* ObjectOf(PyObject* value);

}  // namespace pyautomation
