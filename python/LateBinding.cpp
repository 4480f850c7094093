#include "python/LateBinding.h"

#include <pybind11/eval.h>
#include <structmember.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "automation/conversion/Convert.h"
#include "automation/hosting/Dispatch.h"
#include "automation/hosting/MayBlock.h"
#include "automation/hosting/TypeLibraryText.h"
#include "automation/values/Unicode.h"
#include "python/Values.h"

namespace pyautomation {
namespace {

using automation::ArgumentList;
using automation::ClassInfo;
using automation::Error;
using automation::MemberInfo;
using automation::MemberKind;
using automation::ObjectRef;
using automation::Variant;
using automation::VarType;

// The part of both types that the interpreter reads: the function a call
// goes through, right after the object header.
struct Head {
  PyObject_HEAD vectorcallfunc vectorcall;
};

struct ObjectWrapper {
  Head head;
  ObjectRef object;
  PyObject* members;  // attribute name -> bound Member; made on first use
};

struct MemberWrapper {
  Head head;
  ObjectRef object;  // empty in the per-class entries
  const MemberInfo* member;
  // A property that needs no argument: reading the attribute reads it.
  bool read_on_access;
};

PyTypeObject* object_type = nullptr;
PyTypeObject* member_type = nullptr;
PyObject* rows_function = nullptr;            // _rows, from the Python part below
PyObject* property_value_function = nullptr;  // _property_value, likewise
PyObject* exit_function = nullptr;            // _exit, likewise

ObjectWrapper* AsObject(PyObject* self) { return reinterpret_cast<ObjectWrapper*>(self); }
MemberWrapper* AsMember(PyObject* self) { return reinterpret_cast<MemberWrapper*>(self); }

bool NeedsArguments(const MemberInfo& m) {
  for (const automation::ParamInfo& p : m.params) {
    if (!p.optional) return true;
  }
  return false;
}

std::string ClassText(const ClassInfo& cls) {
  return automation::ToUtf8(cls.progid.empty() ? cls.name : cls.progid);
}

// ---- calling members ----

// Members may take a while (a query, a wait on the clock) and never call
// back into Python: they run without the interpreter lock, except those
// whose table says they only read what the object holds (InMemory), for
// which giving the lock up and taking it back would cost more than the call.
struct Unlocked {
  Unlocked() : state(PyEval_SaveThread()) {}
  ~Unlocked() { PyEval_RestoreThread(state); }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;
  PyThreadState* state;
};

// True while this thread keeps the interpreter lock through an InMemory
// member, which may still give it up for a wait (automation::MayBlock).
thread_local bool lock_kept_for_member = false;

void* SuspendForMember() {
  if (!lock_kept_for_member) return nullptr;
  lock_kept_for_member = false;
  return PyEval_SaveThread();
}
void ResumeForMember(void* suspended) {
  PyEval_RestoreThread(static_cast<PyThreadState*>(suspended));
  lock_kept_for_member = true;
}
const automation::HostLockHooks host_lock_hooks{SuspendForMember, ResumeForMember};

struct LockKept {
  LockKept() : kept(lock_kept_for_member), outer(kept) { kept = true; }
  ~LockKept() { kept = outer; }
  LockKept(const LockKept&) = delete;
  LockKept& operator=(const LockKept&) = delete;
  bool& kept;
  bool outer;
};

Variant InvokeUnlocked(automation::Object& object, const MemberInfo& member,
                       std::span<Variant> args) {
  if (!member.may_block) {
    LockKept kept;
    return automation::Invoke(object, member, args);
  }
  Unlocked unlocked;
  return automation::Invoke(object, member, args);
}
// By name, for the paths that are not worth a cache: it also raises the
// errors of a name the object has no member of.
Variant InvokeUnlocked(automation::Object& object, std::u16string_view name, MemberKind kind,
                       std::span<Variant> args) {
  Unlocked unlocked;
  return automation::Invoke(object, name, kind, args);
}

VarType ParameterType(const MemberInfo& m, size_t i) {
  return i < m.params.size() ? m.params[i].type : VarType::Variant;
}

// The variables of the automation.Ref arguments of one call. Members run
// without the interpreter lock while another thread may read or assign the
// same Ref, so they work on copies, which go back into the Refs once the
// lock is held again, whether the call succeeded or failed. A Ref passed
// twice is one variable, as a script's variable would be.
class RefCopies {
 public:
  explicit RefCopies(size_t arguments) : arguments_(arguments) {}
  RefCopies(const RefCopies&) = delete;
  RefCopies& operator=(const RefCopies&) = delete;
  ~RefCopies() {
    for (Copy& copy : copies_) *copy.variable = std::move(copy.value);
  }

  // The argument for `value`: a reference to the copy of its variable when
  // it is a Ref, else its value as the parameter wants it.
  Variant Argument(PyObject* value, VarType wanted) {
    Variant* variable = RefVariable(value);
    if (variable == nullptr) return ToVariant(value, wanted);
    for (Copy& copy : copies_) {
      if (copy.variable == variable) return Variant::Ref(copy.value);
    }
    // Reserved once for every argument, so that the copies never move.
    if (copies_.empty()) copies_.reserve(arguments_);
    copies_.push_back({variable, *variable});
    return Variant::Ref(copies_.back().value);
  }

 private:
  struct Copy {
    Variant* variable;  // in the Ref, which the caller's arguments keep alive
    Variant value;
  };
  size_t arguments_;
  std::vector<Copy> copies_;
};

// Calls `m` with Python's arguments: `nargs` by position, then one for each
// name in `kwnames`.
PyObject* CallMember(automation::Object& object, const MemberInfo& m, PyObject* const* args,
                     Py_ssize_t nargs, PyObject* kwnames) {
  const size_t positional = static_cast<size_t>(nargs);
  RefCopies refs(positional + (kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0));
  ArgumentList list(positional);
  for (size_t i = 0; i < positional; ++i) list[i] = refs.Argument(args[i], ParameterType(m, i));
  if (kwnames != nullptr) {
    for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(kwnames); ++k) {
      size_t index = 0;
      try {
        index = automation::NamedArgumentIndex(m, TextOf(PyTuple_GET_ITEM(kwnames, k)), positional);
      } catch (const Error& e) {
        throw py::type_error("automation: " + automation::ToUtf8(e.description()));
      }
      if (index >= list.size()) list.resize(index + 1);
      list[index] = refs.Argument(args[nargs + k], m.params[index].type);
    }
  }
  return FromVariant(InvokeUnlocked(object, m, list.span()));
}

// Assigns a property: by name (empty for the default member), with index
// arguments, and the value last.
void PutProperty(automation::Object& object, std::u16string_view name, PyObject* const* indices,
                 size_t count, PyObject* value) {
  const ClassInfo& cls = object.class_info();
  // The put's parameter types decide what a wide int becomes.
  const MemberInfo* put = automation::ResolveMember(cls, name, MemberKind::PropertyPut);
  ArgumentList list(count + 1);
  for (size_t i = 0; i < count; ++i) {
    list[i] = ToVariant(indices[i], put != nullptr ? ParameterType(*put, i) : VarType::Variant);
  }
  list[count] = ToVariant(value, put != nullptr ? put->params.back().type : VarType::Variant);
  const MemberKind kind =
      list[count].IsObject() ? MemberKind::PropertyPutRef : MemberKind::PropertyPut;
  if (const MemberInfo* m = automation::ResolveMember(cls, name, kind)) {
    InvokeUnlocked(object, *m, list.span());
  } else {
    InvokeUnlocked(object, name, kind, list.span());
  }
}

PyObject* MemberVectorcall(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames);

PyObject* NewMember(const ObjectRef& object, const MemberInfo& member, bool read_on_access) {
  MemberWrapper* wrapper = PyObject_New(MemberWrapper, member_type);
  if (wrapper == nullptr) throw py::error_already_set();
  wrapper->head.vectorcall = MemberVectorcall;
  new (&wrapper->object) ObjectRef(object);
  wrapper->member = &member;
  wrapper->read_on_access = read_on_access;
  return reinterpret_cast<PyObject*>(wrapper);
}

// ---- what names mean, per class ----

struct ClassCache {
  // Attribute name -> a Member entry (without object), or None for a name
  // the type itself defines.
  PyObject* names = nullptr;
  bool default_known = false;
  const MemberInfo* default_get = nullptr;  // what calling or indexing reaches
};

ClassCache& CacheOf(const ClassInfo& cls) {
  // Tables live as long as their libraries, which stay loaded.
  static std::unordered_map<const ClassInfo*, ClassCache> caches;
  static const ClassInfo* last = nullptr;
  static ClassCache* last_cache = nullptr;
  if (&cls == last) return *last_cache;
  ClassCache& cache = caches[&cls];
  if (cache.names == nullptr) cache.names = Check(PyDict_New());
  last = &cls;
  last_cache = &cache;
  return cache;
}

const MemberInfo* DefaultGet(const ClassInfo& cls) {
  ClassCache& cache = CacheOf(cls);
  if (!cache.default_known) {
    cache.default_get = automation::ResolveMember(cls, u"", MemberKind::PropertyGet);
    cache.default_known = true;
  }
  return cache.default_get;
}

// What `name` means on objects of `cls`: a Member entry, None for a name of
// the type itself, or nullptr (no error set) for neither. Borrowed.
PyObject* Meaning(const ClassInfo& cls, PyObject* name) {
  PyObject* names = CacheOf(cls).names;
  PyObject* entry = PyDict_GetItemWithError(names, name);
  if (entry != nullptr) return entry;
  if (PyErr_Occurred()) throw py::error_already_set();
  if (_PyType_Lookup(object_type, name) != nullptr) {
    if (PyDict_SetItem(names, name, Py_None) != 0) throw py::error_already_set();
    return Py_None;
  }
  const std::u16string text = TextOf(name);
  const MemberInfo* m = automation::FindMember(cls, text, MemberKind::Method);
  bool read_on_access = false;
  if (m == nullptr) {
    m = automation::FindMember(cls, text, MemberKind::PropertyGet);
    if (m == nullptr) return nullptr;
    read_on_access = !NeedsArguments(*m);
  }
  py::object created = py::reinterpret_steal<py::object>(NewMember(nullptr, *m, read_on_access));
  if (PyDict_SetItem(names, name, created.ptr()) != 0) throw py::error_already_set();
  return created.ptr();  // the dictionary holds it
}

// A class whose objects stand for a value where Python asks for one: its
// default member is a property that needs no argument and is declared to
// give something other than an object (a field's Value, not a recordset's
// Fields).
const MemberInfo* ValueMember(const ClassInfo& cls) {
  const MemberInfo* m = DefaultGet(cls);
  if (m == nullptr || m->kind != MemberKind::PropertyGet || NeedsArguments(*m) ||
      m->result == VarType::Object) {
    return nullptr;
  }
  return m;
}

std::optional<Variant> ValueOf(automation::Object& object) {
  const MemberInfo* m = ValueMember(object.class_info());
  if (m == nullptr) return std::nullopt;
  Variant value = InvokeUnlocked(object, *m, {});
  if (value.IsObject()) return std::nullopt;
  return value;
}

// The value an object stands for as a Python value, else the object itself.
py::object Comparable(PyObject* value, bool* converted) {
  if (const ObjectRef* object = ObjectOf(value)) {
    if (std::optional<Variant> v = ValueOf(**object)) {
      *converted = true;
      return ToPython(*v);
    }
  }
  return py::reinterpret_borrow<py::object>(value);
}

[[noreturn]] void NoValue(automation::Object& object, const char* wanted) {
  throw py::type_error("automation: a " + ClassText(object.class_info()) +
                       " object has no value to give " + wanted);
}

// ---- automation.Object ----

// Runs `work` for an attribute the class tables give no member for; the 438
// it raises for the name becomes automation.MemberNotFoundError, which is an
// AttributeError too, so that hasattr() and getattr() with a default work
// as on any Python object. Other errors (the wrong thread, say) stay as
// they are. Returns false with the Python error set.
template <class Work>
bool ForUnknownName(Work work) {
  try {
    work();
    return true;
  } catch (const Error& e) {
    if (e.number() != automation::kObjectDoesNotSupportMember) throw;
    RaiseMemberNotFound(e);
    return false;
  }
}

void ObjectDealloc(PyObject* self) {
  ObjectWrapper* o = AsObject(self);
  Py_CLEAR(o->members);
  o->object.~ObjectRef();
  PyTypeObject* type = Py_TYPE(self);
  PyObject_Free(self);
  Py_DECREF(type);
}

PyObject* ObjectGetAttr(PyObject* self, PyObject* name) {
  ObjectWrapper* o = AsObject(self);
  try {
    if (!PyUnicode_Check(name)) return PyObject_GenericGetAttr(self, name);
    if (o->members != nullptr) {
      if (PyObject* bound = PyDict_GetItemWithError(o->members, name)) {
        Py_INCREF(bound);
        return bound;
      }
      if (PyErr_Occurred()) return nullptr;
    }
    PyObject* entry = Meaning(o->object->class_info(), name);
    if (entry == Py_None) return PyObject_GenericGetAttr(self, name);
    if (entry == nullptr) {
      // Python's own probes (__length_hint__, …) get the AttributeError
      // they expect; any other name is read as a property, which raises
      // the object's own error for a name it does not have.
      if (PyUnicode_GET_LENGTH(name) > 0 && PyUnicode_READ_CHAR(name, 0) == '_') {
        return PyObject_GenericGetAttr(self, name);
      }
      Variant value;
      if (!ForUnknownName([&] {
            value = InvokeUnlocked(*o->object, TextOf(name), MemberKind::PropertyGet, {});
          })) {
        return nullptr;
      }
      return FromVariant(value);
    }
    MemberWrapper* e = AsMember(entry);
    if (e->read_on_access) {
      PyObject* value = FromVariant(InvokeUnlocked(*o->object, *e->member, {}));
      if (e->member->params.empty()) return value;
      // A property whose arguments are all optional: its value, which can
      // also be called with the arguments (item.AuctionTypeName(False)).
      py::object read = py::reinterpret_steal<py::object>(value);
      py::object with_arguments =
          py::reinterpret_steal<py::object>(NewMember(o->object, *e->member, false));
      return Check(PyObject_CallFunctionObjArgs(property_value_function, read.ptr(),
                                                with_arguments.ptr(), nullptr));
    }
    py::object bound = py::reinterpret_steal<py::object>(NewMember(o->object, *e->member, false));
    if (o->members == nullptr) o->members = Check(PyDict_New());
    if (PyDict_SetItem(o->members, name, bound.ptr()) != 0) return nullptr;
    return bound.release().ptr();
  } catch (...) {
    SetPythonError();
    return nullptr;
  }
}

int ObjectSetAttr(PyObject* self, PyObject* name, PyObject* value) {
  try {
    if (value == nullptr || !PyUnicode_Check(name) ||
        (PyUnicode_GET_LENGTH(name) > 0 && PyUnicode_READ_CHAR(name, 0) == '_')) {
      return PyObject_GenericSetAttr(self, name, value);
    }
    automation::Object& object = *AsObject(self)->object;
    const std::u16string text = TextOf(name);
    auto put = [&] { PutProperty(object, text, nullptr, 0, value); };
    if (automation::ResolveMember(object.class_info(), text, MemberKind::PropertyPut) != nullptr) {
      put();
      return 0;
    }
    return ForUnknownName(put) ? 0 : -1;
  } catch (...) {
    SetPythonError();
    return -1;
  }
}

// Calling an object calls its default member: rs("Name") is rs.Fields("Name").
PyObject* ObjectVectorcall(PyObject* self, PyObject* const* args, size_t nargsf,
                           PyObject* kwnames) {
  automation::Object& object = *AsObject(self)->object;
  try {
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    if (const MemberInfo* m = DefaultGet(object.class_info())) {
      return CallMember(object, *m, args, nargs, kwnames);
    }
    return FromVariant(InvokeUnlocked(object, u"", MemberKind::PropertyGet, {}));
  } catch (...) {
    SetPythonError();
    return nullptr;
  }
}

// obj[key] and obj[a, b]: the default member with those arguments.
PyObject* ObjectSubscript(PyObject* self, PyObject* key) {
  const bool several = PyTuple_Check(key);
  PyObject* const* args = several ? &PyTuple_GET_ITEM(key, 0) : &key;
  const size_t nargs = several ? static_cast<size_t>(PyTuple_GET_SIZE(key)) : 1;
  return ObjectVectorcall(self, args, nargs, nullptr);
}

int ObjectAssignSubscript(PyObject* self, PyObject* key, PyObject* value) {
  try {
    if (value == nullptr) throw py::type_error("automation: an item cannot be deleted");
    const bool several = PyTuple_Check(key);
    PyObject* const* indices = several ? &PyTuple_GET_ITEM(key, 0) : &key;
    const size_t count = several ? static_cast<size_t>(PyTuple_GET_SIZE(key)) : 1;
    PutProperty(*AsObject(self)->object, u"", indices, count, value);
    return 0;
  } catch (...) {
    SetPythonError();
    return -1;
  }
}

int32_t CountOf(automation::Object& object) {
  return automation::ToLong(InvokeUnlocked(object, u"Count", MemberKind::PropertyGet, {}));
}

// len() of an object without Count is Python's TypeError, which list() and
// the like take to mean "no length known" before they iterate.
Py_ssize_t ObjectLength(PyObject* self) {
  automation::Object& object = *AsObject(self)->object;
  try {
    if (!automation::FindMember(object.class_info(), u"Count", MemberKind::PropertyGet)) {
      throw py::type_error("automation: a " + ClassText(object.class_info()) +
                           " object has no Count, so no len()");
    }
    return CountOf(object);
  } catch (...) {
    SetPythonError();
    return -1;
  }
}

// A collection iterates over its items (Count of them, by index from 0
// through the default member); a recordset over its rows from the current
// one to the end.
PyObject* ObjectIter(PyObject* self) {
  ObjectWrapper* o = AsObject(self);
  try {
    const ClassInfo& cls = o->object->class_info();
    const MemberInfo* item = DefaultGet(cls);
    const bool collection =
        item != nullptr && automation::FindMember(cls, u"Count", MemberKind::PropertyGet);
    if (!collection && automation::FindMember(cls, u"EOF", MemberKind::PropertyGet) &&
        automation::FindMember(cls, u"MoveNext", MemberKind::Method)) {
      return Check(PyObject_CallOneArg(rows_function, self));
    }
    // Anything else raises the object's error for the member it lacks.
    const int32_t count = std::max(CountOf(*o->object), int32_t{0});
    if (item == nullptr) {
      return FromVariant(InvokeUnlocked(*o->object, u"", MemberKind::PropertyGet, {}));
    }
    py::list items(count);
    for (int32_t i = 0; i < count; ++i) {
      ArgumentList index(1);
      index[0] = Variant(i);
      PyList_SET_ITEM(items.ptr(), i, FromVariant(InvokeUnlocked(*o->object, *item, index.span())));
    }
    return Check(PyObject_GetIter(items.ptr()));
  } catch (...) {
    SetPythonError();
    return nullptr;
  }
}

// True for any object, as Python objects are; false for one that stands for
// a false value, or for an empty collection.
int ObjectBool(PyObject* self) {
  automation::Object& object = *AsObject(self)->object;
  try {
    if (std::optional<Variant> value = ValueOf(object)) {
      return PyObject_IsTrue(ToPython(*value).ptr());
    }
    if (!automation::FindMember(object.class_info(), u"Count", MemberKind::PropertyGet)) return 1;
    return CountOf(object) != 0;
  } catch (...) {
    SetPythonError();
    return -1;
  }
}

// int(f) and float(f) convert the value the object stands for as Python
// converts it; Null is refused as it is everywhere in automation.
PyObject* ObjectNumber(PyObject* self, PyObject* (*convert)(PyObject*), const char* wanted) {
  automation::Object& object = *AsObject(self)->object;
  try {
    std::optional<Variant> value = ValueOf(object);
    if (!value) NoValue(object, wanted);
    if (value->IsNull()) throw Error(automation::kInvalidUseOfNull);
    return Check(convert(ToPython(*value).ptr()));
  } catch (...) {
    SetPythonError();
    return nullptr;
  }
}
PyObject* ObjectInt(PyObject* self) { return ObjectNumber(self, PyNumber_Long, "int()"); }
PyObject* ObjectFloat(PyObject* self) { return ObjectNumber(self, PyNumber_Float, "float()"); }

PyObject* ObjectRepr(PyObject* self) {
  automation::Object& object = *AsObject(self)->object;
  const ClassInfo& cls = object.class_info();
  std::string text = "<automation.Object " + ClassText(cls);
  // A Name tells one object of a class from another (a field, say).
  const MemberInfo* name = automation::FindMember(cls, u"Name", MemberKind::PropertyGet);
  if (name != nullptr && !NeedsArguments(*name)) {
    try {
      Variant value = InvokeUnlocked(object, *name, {});
      if (const std::u16string* s = value.get_if<std::u16string>(); s != nullptr && !s->empty()) {
        text += " " + py::repr(ToPython(value)).cast<std::string>();
      }
    } catch (...) {
      PyErr_Clear();  // from another thread, or a Name that fails: the class says enough
    }
  }
  text += ">";
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* ObjectStr(PyObject* self) {
  try {
    if (std::optional<Variant> value = ValueOf(*AsObject(self)->object)) {
      return Check(PyObject_Str(ToPython(*value).ptr()));
    }
    return ObjectRepr(self);
  } catch (...) {
    SetPythonError();
    return nullptr;
  }
}

PyObject* ObjectFormat(PyObject* self, PyObject* spec) {
  try {
    if (std::optional<Variant> value = ValueOf(*AsObject(self)->object)) {
      return Check(PyObject_Format(ToPython(*value).ptr(), spec));
    }
    if (PyUnicode_Check(spec) && PyUnicode_GET_LENGTH(spec) == 0) return PyObject_Str(self);
    throw py::type_error("automation: a " + ClassText(AsObject(self)->object->class_info()) +
                         " object has no value to format");
  } catch (...) {
    SetPythonError();
    return nullptr;
  }
}

// f == 3 compares the value a field stands for; objects without one compare
// by identity.
PyObject* ObjectCompare(PyObject* a, PyObject* b, int op) {
  try {
    bool converted = false;
    py::object left = Comparable(a, &converted);
    py::object right = Comparable(b, &converted);
    if (converted) return Check(PyObject_RichCompare(left.ptr(), right.ptr(), op));
    const ObjectRef* x = ObjectOf(a);
    const ObjectRef* y = ObjectOf(b);
    if (x == nullptr || y == nullptr || (op != Py_EQ && op != Py_NE)) Py_RETURN_NOTIMPLEMENTED;
    return PyBool_FromLong((*x == *y) == (op == Py_EQ));
  } catch (...) {
    SetPythonError();
    return nullptr;
  }
}

// Objects that compare by their value are not hashable (the value changes
// with the row); the others hash by identity.
Py_hash_t ObjectHash(PyObject* self) {
  const ObjectRef& object = AsObject(self)->object;
  if (ValueMember(object->class_info()) != nullptr) return PyObject_HashNotImplemented(self);
  const Py_hash_t hash = static_cast<Py_hash_t>(std::hash<ObjectRef>()(object));
  return hash == -1 ? -2 : hash;
}

PyObject* ObjectDir(PyObject* self, PyObject*) {
  try {
    py::list names;
    std::vector<std::u16string_view> seen;
    for (const automation::InterfaceInfo* iface : AsObject(self)->object->class_info().interfaces) {
      for (const MemberInfo& member : iface->members) {
        if (std::find(seen.begin(), seen.end(), member.name) != seen.end()) continue;
        seen.push_back(member.name);
        names.append(py::reinterpret_steal<py::object>(NewText(member.name)));
      }
    }
    return names.release().ptr();
  } catch (...) {
    SetPythonError();
    return nullptr;
  }
}

// _call("Name", …) and _get("Name", …): a method or property by a name that
// is not a Python identifier, or that the type itself uses.
PyObject* CallNamed(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    MemberKind kind, const char* what) {
  automation::Object& object = *AsObject(self)->object;
  try {
    if (nargs < 1 || !PyUnicode_Check(args[0])) {
      throw py::type_error(std::string("automation: ") + what + " needs a member name");
    }
    const std::u16string name = TextOf(args[0]);
    if (const MemberInfo* m = automation::ResolveMember(object.class_info(), name, kind)) {
      return CallMember(object, *m, args + 1, nargs - 1, kwnames);
    }
    return FromVariant(InvokeUnlocked(object, name, kind, {}));
  } catch (...) {
    SetPythonError();
    return nullptr;
  }
}
PyObject* ObjectCallByName(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return CallNamed(self, args, nargs, kwnames, MemberKind::Method, "_call");
}
PyObject* ObjectGetByName(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return CallNamed(self, args, nargs, kwnames, MemberKind::PropertyGet, "_get");
}
// _set("Name", index…, value).
PyObject* ObjectSetByName(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  try {
    if (nargs < 2 || !PyUnicode_Check(args[0])) {
      throw py::type_error("automation: _set needs a member name and a value");
    }
    PutProperty(*AsObject(self)->object, TextOf(args[0]), args + 1, static_cast<size_t>(nargs - 2),
                args[nargs - 1]);
    Py_RETURN_NONE;
  } catch (...) {
    SetPythonError();
    return nullptr;
  }
}

// `with object:` hands back the object and ends it as the Python part's
// _exit says (a connection's transaction, then Close).
PyObject* ObjectEnter(PyObject* self, PyObject*) {
  Py_INCREF(self);
  return self;
}
PyObject* ObjectExit(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  PyObject* failed = nargs > 0 && args[0] != Py_None ? Py_True : Py_False;
  PyObject* result = PyObject_CallFunctionObjArgs(exit_function, self, failed, nullptr);
  if (result == nullptr) return nullptr;
  Py_DECREF(result);
  Py_RETURN_FALSE;  // an exception from the block goes on
}

PyMethodDef object_methods[] = {
    {"__dir__", ObjectDir, METH_NOARGS, nullptr},
    {"__enter__", ObjectEnter, METH_NOARGS, nullptr},
    {"__exit__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ObjectExit)),
     METH_FASTCALL, nullptr},
    {"__format__", ObjectFormat, METH_O, nullptr},
    {"_call", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ObjectCallByName)),
     METH_FASTCALL | METH_KEYWORDS, "Calls a method by name."},
    {"_get", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ObjectGetByName)),
     METH_FASTCALL | METH_KEYWORDS,
     "Reads a property by name, with index arguments if it takes any."},
    {"_set", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ObjectSetByName)),
     METH_FASTCALL, "Assigns a property by name: index arguments, then the value."},
    {nullptr, nullptr, 0, nullptr}};

PyMemberDef object_members[] = {
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(Head, vectorcall), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

PyType_Slot object_slots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(ObjectDealloc)},
                              {Py_tp_getattro, reinterpret_cast<void*>(ObjectGetAttr)},
                              {Py_tp_setattro, reinterpret_cast<void*>(ObjectSetAttr)},
                              {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
                              {Py_tp_repr, reinterpret_cast<void*>(ObjectRepr)},
                              {Py_tp_str, reinterpret_cast<void*>(ObjectStr)},
                              {Py_tp_hash, reinterpret_cast<void*>(ObjectHash)},
                              {Py_tp_richcompare, reinterpret_cast<void*>(ObjectCompare)},
                              {Py_tp_iter, reinterpret_cast<void*>(ObjectIter)},
                              {Py_mp_subscript, reinterpret_cast<void*>(ObjectSubscript)},
                              {Py_mp_ass_subscript, reinterpret_cast<void*>(ObjectAssignSubscript)},
                              {Py_mp_length, reinterpret_cast<void*>(ObjectLength)},
                              {Py_nb_bool, reinterpret_cast<void*>(ObjectBool)},
                              {Py_nb_int, reinterpret_cast<void*>(ObjectInt)},
                              {Py_nb_float, reinterpret_cast<void*>(ObjectFloat)},
                              {Py_tp_methods, object_methods},
                              {Py_tp_members, object_members},
                              {Py_tp_doc, const_cast<char*>("A late-bound automation object.")},
                              {0, nullptr}};

PyType_Spec object_spec = {
    "automation.Object", sizeof(ObjectWrapper), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    object_slots};

// ---- automation.Member ----

void MemberDealloc(PyObject* self) {
  AsMember(self)->object.~ObjectRef();
  PyTypeObject* type = Py_TYPE(self);
  PyObject_Free(self);
  Py_DECREF(type);
}

PyObject* MemberVectorcall(PyObject* self, PyObject* const* args, size_t nargsf,
                           PyObject* kwnames) {
  MemberWrapper* m = AsMember(self);
  try {
    return CallMember(*m->object, *m->member, args, PyVectorcall_NARGS(nargsf), kwnames);
  } catch (...) {
    SetPythonError();
    return nullptr;
  }
}

PyObject* MemberRepr(PyObject* self) {
  MemberWrapper* m = AsMember(self);
  // The member as the tables spell it, whatever case the script used.
  const std::string text = "<automation member " + ClassText(m->object->class_info()) + "." +
                           automation::ToUtf8(m->member->name) + ">";
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* MemberSignature(PyObject* self, void*) {
  try {
    return NewText(automation::MemberSignature(*AsMember(self)->member));
  } catch (...) {
    SetPythonError();
    return nullptr;
  }
}

PyGetSetDef member_getset[] = {{"signature", MemberSignature, nullptr,
                                "The member's signature as the type library shows it.", nullptr},
                               {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyMemberDef member_members[] = {
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(Head, vectorcall), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

PyType_Slot member_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(MemberDealloc)},
    {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
    {Py_tp_repr, reinterpret_cast<void*>(MemberRepr)},
    {Py_tp_getset, member_getset},
    {Py_tp_members, member_members},
    {Py_tp_doc, const_cast<char*>("A member of an automation object, ready to be called.")},
    {0, nullptr}};

PyType_Spec member_spec = {
    "automation.Member", sizeof(MemberWrapper), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    member_slots};

}  // namespace

PyObject* WrapObject(ObjectRef object) {
  ObjectWrapper* wrapper = PyObject_New(ObjectWrapper, object_type);
  if (wrapper == nullptr) throw py::error_already_set();
  wrapper->head.vectorcall = ObjectVectorcall;
  new (&wrapper->object) ObjectRef(std::move(object));
  wrapper->members = nullptr;
  return reinterpret_cast<PyObject*>(wrapper);
}

const ObjectRef* ObjectOf(PyObject* value) {
  if (Py_TYPE(value) != object_type) return nullptr;
  return &AsObject(value)->object;
}

void DefineLateBinding(py::module_& m) {
  automation::InstallHostLockHooks(&host_lock_hooks);
  object_type = reinterpret_cast<PyTypeObject*>(Check(PyType_FromSpec(&object_spec)));
  member_type = reinterpret_cast<PyTypeObject*>(Check(PyType_FromSpec(&member_spec)));
  m.attr("Object") = py::handle(reinterpret_cast<PyObject*>(object_type));
  m.attr("Member") = py::handle(reinterpret_cast<PyObject*>(member_type));
  // The Python half of the module (automation/_support.py): rows and
  // property values, which hold values already read.
  py::module_ support = py::module_::import("automation._support");
  m.attr("Row") = support.attr("Row");
  rows_function = py::object(support.attr("_rows")).release().ptr();
  property_value_function = py::object(support.attr("_property_value")).release().ptr();
  exit_function = py::object(support.attr("_exit")).release().ptr();
}

}  // namespace pyautomation
