// The Python module `automation`: the client that scripts use to create
// components by programmatic identifier and call their members by name.
//
//   import automation
//   utils = automation.CreateObject("Kestrum.Utils")
//   utils.SomeMethod(1, "x")          # a method, by name, ignoring case
//   item.Name                         # a property get;  obj.Name = "x" a put
//   r = automation.Ref("x"); obj.Method(r); r.value   # by-reference argument
//   rs("Name"), rs.Fields["Name"]     # default members, collections by key
//   for row in rs: row["Name"]        # a recordset's rows, from the current one
//   with conn: …                      # commit (or roll back), then Close
//
// Values map both ways: int <-> Long (an int beyond a Long becomes what the
// parameter wants; for a Variant the first type that holds it exactly,
// LongLong, Decimal then Double, else AutomationError 6), float <-> Double,
// str <-> String, bool <-> Boolean, decimal.Decimal <-> Decimal (Currency
// comes back as one too), bytes <-> Byte array, datetime/date/time
// -> Date (Dates come back as naive local datetimes, to the millisecond), None <->
// Empty, automation.Null, automation.Missing and automation.Nothing name the
// others, sequences become one-dimensional arrays and arrays come back as
// lists (nested lists for more dimensions). Integer and Byte results come back
// as int, Single as float. An object whose default member is a property (a
// field) converts through it: str(f), int(f), float(f), bool(f), f == 3,
// format(f, ".2f").
//
// Failures raise automation.AutomationError with .number, .description,
// .source and .engine_code (a database engine's own code, or None); an attribute the object has no
// member of raises its subclass MemberNotFoundError (438), which is also an AttributeError, so
// hasattr() answers False. Objects keep the apartment rule: use each one on the thread that created
// it.
//
// This extension is automation._automation, under the package automation
// (python/automation/: __init__.py, the Python part _support.py, the DB-API
// driver dbapi.py and the stub __init__.pyi). It is split by concern:
// python/Values.* converts values, python/LateBinding.* holds the object and
// member types, python/Rows.cpp reads rows in bulk; this file defines the
// module's functions.
#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "automation/conversion/Convert.h"
#include "automation/hosting/MemberTable.h"
#include "automation/hosting/Registry.h"
#include "automation/hosting/TypeLibraryText.h"
#include "automation/platform/Locale.h"
#include "automation/platform/Platform.h"
#include "python/LateBinding.h"
#include "python/Values.h"

namespace py = pybind11;

namespace {

using automation::Variant;

PyObject* CreateObject(PyObject*, PyObject* progid) {
  try {
    if (!PyUnicode_Check(progid)) throw py::type_error("automation: CreateObject needs a str");
    return pyautomation::WrapObject(automation::CreateObject(pyautomation::TextOf(progid)));
  } catch (...) {
    pyautomation::SetPythonError();
    return nullptr;
  }
}

PyMethodDef create_object = {
    "CreateObject", CreateObject, METH_O,
    "CreateObject(progid)\n--\n\n"
    "Creates an object by programmatic identifier (or class identifier in braces)."};

const automation::ObjectRef& ObjectArgument(const py::handle& value) {
  const automation::ObjectRef* object = pyautomation::ObjectOf(value.ptr());
  if (object == nullptr) throw py::type_error("automation: an automation.Object is needed");
  return *object;
}

}  // namespace

PYBIND11_MODULE(_automation, m) {
  m.doc() = "Create automation components by programmatic identifier and call them by name.";

  pyautomation::DefineValues(m);
  pyautomation::DefineLateBinding(m);
  pyautomation::DefineRows(m);

  // Called once per object a script makes: straight to the registry, past
  // pybind11's argument handling.
  m.attr("CreateObject") =
      py::reinterpret_steal<py::object>(PyCFunction_NewEx(&create_object, nullptr, m.ptr()));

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
      [](const py::object& object) {
        py::list rows;
        for (const automation::InterfaceInfo* iface :
             ObjectArgument(object)->class_info().interfaces) {
          int slot = automation::kFirstMemberSlot;
          for (const automation::MemberInfo& member : iface->members) {
            rows.append(py::make_tuple(
                pyautomation::ToPython(Variant(iface->name)), slot++,
                pyautomation::ToPython(Variant(member.name)),
                pyautomation::ToPython(Variant(automation::MemberSignature(member)))));
          }
        }
        return rows;
      },
      py::arg("object"),
      "The object's members as (interface, slot, name, signature), in slot order.");

  py::class_<automation::FixedClock, std::shared_ptr<automation::FixedClock>>(
      m, "FixedClock", "A clock that stands still until told to move; install it with set_clock.")
      .def(py::init([](const py::object& now) {
             return std::make_shared<automation::FixedClock>(
                 automation::ToDate(pyautomation::ToVariant(now.ptr())));
           }),
           py::arg("now"))
      .def(
          "set",
          [](automation::FixedClock& clock, const py::object& now) {
            clock.Set(automation::ToDate(pyautomation::ToVariant(now.ptr())));
          },
          py::arg("now"))
      .def("advance", &automation::FixedClock::Advance, py::arg("seconds"))
      .def("now", [](automation::FixedClock& clock) {
        return pyautomation::ToPython(Variant(clock.Now()));
      });
  m.def(
      "set_clock",
      [](const std::shared_ptr<automation::FixedClock>& clock) { automation::SetClock(clock); },
      py::arg("clock").none(true),
      "Installs a clock for the process; None restores the system clock.");
  m.def(
      "now", [] { return pyautomation::ToPython(Variant(automation::Now())); },
      "The current local date and time as the components see it.");
}
