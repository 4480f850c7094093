// Rows in bulk: a recordset's rows become Python tuples straight from the
// array one GetRows call hands back, with no late-bound call per field.
#include <Python.h>
#include <pybind11/pybind11.h>

#include "automation/Convert.h"
#include "automation/Dispatch.h"
#include "automation/MemberTable.h"
#include "python/LateBinding.h"
#include "python/Values.h"

namespace pyautomation {

namespace {

using automation::Variant;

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
    PyObject* null = args[2];
    automation::Object& rs = **object;
    Variant array;
    {
      // Reading the rest of a table opened server-side runs a query.
      PyThreadState* state = PyEval_SaveThread();
      try {
        Variant eof = automation::Invoke(rs, u"EOF", automation::MemberKind::PropertyGet, {});
        if (!automation::ToBoolean(eof)) {
          Variant rows(static_cast<int32_t>(count));
          array = automation::Invoke(rs, u"GetRows", automation::MemberKind::Method,
                                     std::span<Variant>(&rows, 1));
        }
      } catch (...) {
        PyEval_RestoreThread(state);
        throw;
      }
      PyEval_RestoreThread(state);
    }
    const automation::SafeArray* values = array.array();
    if (values == nullptr || values->dimensions() != 2) return PyList_New(0);
    const size_t width = static_cast<size_t>(values->bounds()[0].count);
    const Py_ssize_t height = values->bounds()[1].count;
    py::list out(height);
    const std::vector<Variant>& elements = values->elements();
    for (Py_ssize_t r = 0; r < height; ++r) {
      py::tuple row(width);
      for (size_t c = 0; c < width; ++c) {
        const Variant& v = elements[static_cast<size_t>(r) * width + c];
        PyObject* item;
        if (v.IsNull()) {
          Py_INCREF(null);
          item = null;
        } else {
          item = FromVariant(v);
        }
        PyTuple_SET_ITEM(row.ptr(), static_cast<Py_ssize_t>(c), item);
      }
      PyList_SET_ITEM(out.ptr(), r, row.release().ptr());
    }
    return out.release().ptr();
  } catch (...) {
    SetPythonError();
    return nullptr;
  }
}

PyMethodDef fetch = {"_fetch", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(Fetch)),
                     METH_FASTCALL,
                     "_fetch(recordset, count, null)\n--\n\n"
                     "Up to count rows (-1: the rest) as tuples, Null read as null."};

}  // namespace

void DefineRows(py::module_& m) {
  m.attr("_fetch") = py::reinterpret_steal<py::object>(PyCFunction_NewEx(&fetch, nullptr, m.ptr()));
}

}  // namespace pyautomation
