// Rows in bulk: a recordset's rows become Python tuples straight from the
// array one GetRows call hands back, with no late-bound call per field.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "automation/conversion/Convert.h"
#include "automation/hosting/Dispatch.h"
#include "automation/hosting/MemberTable.h"
#include "python/LateBinding.h"
#include "python/Values.h"

namespace pyautomation {

namespace {

using automation::Variant;

// Runs `work` with the interpreter lock released, taking it back whether or
// not the work raises.
template <class F>
void WithoutLock(F&& work) {
  PyThreadState* state = PyEval_SaveThread();
  try {
    work();
  } catch (...) {
    PyEval_RestoreThread(state);
    throw;
  }
  PyEval_RestoreThread(state);
}

// One member called on every statement, found once per class (and thread,
// since it is used without the interpreter lock) instead of by name on each
// call. A class without it gets the by-name call and its error.
class CachedMember {
 public:
  CachedMember(std::u16string_view name, automation::MemberKind kind) : name_(name), kind_(kind) {}
  Variant Invoke(automation::Object& object, std::span<Variant> args) {
    const automation::ClassInfo& cls = object.class_info();
    if (&cls != class_) {
      member_ = automation::ResolveMember(cls, name_, kind_);
      class_ = &cls;
    }
    if (member_ == nullptr) return automation::Invoke(object, name_, kind_, args);
    return automation::Invoke(object, *member_, args);
  }

 private:
  std::u16string_view name_;
  automation::MemberKind kind_;
  const automation::ClassInfo* class_ = nullptr;
  const automation::MemberInfo* member_ = nullptr;
};

thread_local CachedMember eof_member{u"EOF", automation::MemberKind::PropertyGet};
thread_local CachedMember get_rows_member{u"GetRows", automation::MemberKind::Method};
thread_local CachedMember state_member{u"State", automation::MemberKind::PropertyGet};
thread_local CachedMember execute_member{u"Execute", automation::MemberKind::Method};

// The rows of a GetRows array (fields by rows) as a list of tuples, Null
// read as `null`; an empty list for anything else (no rows were left).
PyObject* RowsOf(const Variant& array, PyObject* null) {
  const automation::SafeArray* values = array.array();
  if (values == nullptr || values->dimensions() != 2) return Check(PyList_New(0));
  const Py_ssize_t width = values->bounds()[0].count;
  const Py_ssize_t height = values->bounds()[1].count;
  py::object out = py::reinterpret_steal<py::object>(Check(PyList_New(height)));
  const Variant* cell = values->elements().data();
  for (Py_ssize_t r = 0; r < height; ++r) {
    PyObject* row = Check(PyTuple_New(width));
    PyList_SET_ITEM(out.ptr(), r, row);  // the list owns it from here, even half built
    bool holds_containers = false;
    for (Py_ssize_t c = 0; c < width; ++c, ++cell) {
      PyObject* item = FromVariant(*cell, null);
      PyTuple_SET_ITEM(row, c, item);
      holds_containers |= PyType_IS_GC(Py_TYPE(item));
    }
    // A row of plain values can be in no reference cycle. Left tracked, every
    // collection while a long fetch runs would walk all the rows built so far.
    if (!holds_containers) PyObject_GC_UnTrack(row);
  }
  return out.release().ptr();
}

// Up to `count` rows (-1: all) from the recordset's current one, as GetRows
// gives them; Empty at EOF. Runs without the interpreter lock held.
Variant GetRows(automation::Object& rs, long count) {
  if (automation::ToBoolean(eof_member.Invoke(rs, {}))) return Variant();
  Variant rows(static_cast<int32_t>(count));
  return get_rows_member.Invoke(rs, std::span<Variant>(&rows, 1));
}

// _fetch(recordset, count, null): up to `count` rows (-1: all the rest) from
// the current one as a list of tuples, Null read as `null`; the recordset
// moves past them. At EOF, an empty list.
PyObject* Fetch(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  try {
    if (nargs != 3) throw py::type_error("automation: _fetch(recordset, count, null)");
    const automation::ObjectRef* object = ObjectOf(args[0]);
    if (object == nullptr || !*object) throw py::type_error("automation: a recordset is needed");
    long count = PyLong_AsLong(args[1]);
    if (count == -1 && PyErr_Occurred()) throw py::error_already_set();
    automation::Object& rs = **object;
    Variant array;
    // Reading the rest of a table opened server-side runs a query.
    WithoutLock([&] { array = GetRows(rs, count); });
    return RowsOf(array, args[2]);
  } catch (...) {
    SetPythonError();
    return nullptr;
  }
}

PyMethodDef fetch = {"_fetch", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(Fetch)),
                     METH_FASTCALL,
                     "_fetch(recordset, count, null)\n--\n\n"
                     "Up to count rows (-1: the rest) as tuples, Null read as null."};

// _execute(command, values, prefetch): runs the Data.Command with `values`
// (a sequence for its ? placeholders) and returns (recordset, records
// affected, rows): for a statement that returns rows the open recordset and
// up to `prefetch` of its rows as tuples (Null read as None), already read
// past; else (None, count, None). One call, so that a query by key costs one
// crossing and no late-bound call from Python.
PyObject* Execute(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  try {
    if (nargs != 3) throw py::type_error("automation: _execute(command, values, prefetch)");
    const automation::ObjectRef* object = ObjectOf(args[0]);
    if (object == nullptr || !*object) throw py::type_error("automation: a command is needed");
    PyObject* given = args[1];
    if (PyUnicode_Check(given) || PyBytes_Check(given) || PyByteArray_Check(given) ||
        PyDict_Check(given))
      throw py::type_error("automation: the values are a sequence, not a " +
                           std::string(Py_TYPE(given)->tp_name));
    const long prefetch = PyLong_AsLong(args[2]);
    if (prefetch == -1 && PyErr_Occurred()) throw py::error_already_set();
    py::object items = py::reinterpret_steal<py::object>(
        PySequence_Fast(given, "automation: the values are a sequence"));
    if (!items) throw py::error_already_set();
    Variant values =
        PySequence_Fast_GET_SIZE(items.ptr()) == 0 ? Variant::Missing() : ToVariant(items.ptr());
    Variant affected;
    std::array<Variant, 2> call{Variant::Ref(affected), std::move(values)};
    Variant rs;
    Variant rows;
    bool open = false;
    WithoutLock([&] {
      rs = execute_member.Invoke(**object, call);
      automation::Object* recordset = rs.object() != nullptr ? rs.object()->get() : nullptr;
      if (recordset == nullptr) return;
      open = automation::ToLong(state_member.Invoke(*recordset, {})) != 0;
      if (open && prefetch > 0) rows = GetRows(*recordset, prefetch);
    });
    if (!open) {
      py::object count = ToPython(affected);
      return Check(PyTuple_Pack(3, Py_None, count.ptr(), Py_None));
    }
    py::object recordset = py::reinterpret_steal<py::object>(WrapObject(*rs.object()));
    py::object fetched = py::reinterpret_steal<py::object>(prefetch > 0 ? RowsOf(rows, Py_None)
                                                                        : NewReference(Py_None));
    py::object count = ToPython(affected);
    return Check(PyTuple_Pack(3, recordset.ptr(), count.ptr(), fetched.ptr()));
  } catch (...) {
    SetPythonError();
    return nullptr;
  }
}

// _execute_many(command, rows): runs the Data.Command once for each row (a
// sequence of values), in one call; returns the total of records affected.
// The rows go over as one two-dimensional array, fields by rows, as GetRows
// lays one out: no array per row. Rows of differing lengths raise TypeError
// before anything runs.
PyObject* ExecuteMany(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  try {
    if (nargs != 2) throw py::type_error("automation: _execute_many(command, rows)");
    const automation::ObjectRef* object = ObjectOf(args[0]);
    if (object == nullptr || !*object) throw py::type_error("automation: a command is needed");
    py::object rows = py::reinterpret_steal<py::object>(
        PySequence_Fast(args[1], "automation: the rows are a sequence of sequences"));
    if (!rows) throw py::error_already_set();
    const Py_ssize_t height = PySequence_Fast_GET_SIZE(rows.ptr());
    Py_ssize_t width = -1;
    std::vector<Variant> elements;
    for (Py_ssize_t r = 0; r < height; ++r) {
      PyObject* row = PySequence_Fast_GET_ITEM(rows.ptr(), r);
      if (PyUnicode_Check(row) || PyBytes_Check(row) || PyByteArray_Check(row) || PyDict_Check(row))
        throw py::type_error("automation: each row of values is a sequence, not a " +
                             std::string(Py_TYPE(row)->tp_name));
      py::object values = py::reinterpret_steal<py::object>(
          PySequence_Fast(row, "automation: each row of values is a sequence"));
      if (!values) throw py::error_already_set();
      const Py_ssize_t count = PySequence_Fast_GET_SIZE(values.ptr());
      if (width < 0) {
        width = count;
        elements.reserve(static_cast<size_t>(width * height));
      } else if (count != width) {
        throw py::type_error("automation: row " + std::to_string(r) + " holds " +
                             std::to_string(count) + " values where the first holds " +
                             std::to_string(width));
      }
      for (Py_ssize_t c = 0; c < count; ++c)
        elements.push_back(ToVariant(PySequence_Fast_GET_ITEM(values.ptr(), c)));
    }
    automation::SafeArray array({{0, static_cast<int32_t>(std::max<Py_ssize_t>(width, 0))},
                                 {0, static_cast<int32_t>(height)}});
    array.elements() = std::move(elements);
    Variant affected;
    std::array<Variant, 2> call{Variant::Ref(affected), Variant(std::move(array))};
    WithoutLock([&] {
      automation::Invoke(**object, u"ExecuteMany", automation::MemberKind::Method, call);
    });
    return FromVariant(affected);
  } catch (...) {
    SetPythonError();
    return nullptr;
  }
}

PyMethodDef execute = {
    "_execute", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(Execute)), METH_FASTCALL,
    "_execute(command, values, prefetch)\n--\n\n"
    "Runs the command; returns (recordset or None, records affected, first rows or None)."};

PyMethodDef execute_many = {
    "_execute_many", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(ExecuteMany)),
    METH_FASTCALL,
    "_execute_many(command, rows)\n--\n\n"
    "Runs the command once for each row of values; returns the records affected."};

}  // namespace

void DefineRows(py::module_& m) {
  m.attr("_fetch") = py::reinterpret_steal<py::object>(PyCFunction_NewEx(&fetch, nullptr, m.ptr()));
  m.attr("_execute") =
      py::reinterpret_steal<py::object>(PyCFunction_NewEx(&execute, nullptr, m.ptr()));
  m.attr("_execute_many") =
      py::reinterpret_steal<py::object>(PyCFunction_NewEx(&execute_many, nullptr, m.ptr()));
}

}  // namespace pyautomation
