// Declarative member tables: what a component author writes for each class.
//
// Each class writes one table, next to the class, listing its interfaces and
// their members in slot order with parameter names, passing (In, Ref, Opt,
// OptRef), defaults and the type names of objects. Parameter and result types
// come from the bound C++ function and are never written. The dispatcher
// (Invoke in automation/hosting/Dispatch.h), the type-library dump and the slot-order
// tests all read these tables; no member is dispatched by hand. The tables
// are function-local statics of the class's static Class(), so that they are
// built on first use, whichever unit asks first:
//
//   const ClassInfo& Utils::Class() {
//     static const InterfaceInfo kInterface{
//         u"_Utils", "{…guid…}", {1, 0},
//         {Method(u"AlphaNumbers", &Utils::AlphaNumbers,
//                 {In(u"pString"), OptRef(u"ToChars", false)}),
//          Method(u"AscSeq", &Utils::AscSeq, {Ref(u"pChar")}),
//          Sub(u"Beep", &Utils::Beep),
//          PropertyGet(u"Catalog", &Auction::Catalog, Obj(u"Catalog")),
//          PropertyPutRef(u"ActiveConnection", &Recordset::SetActiveConnection,
//                         In(u"value", Obj(u"Connection")))}};
//     static const ClassInfo kClass{u"Utils", "{…}", u"Kestrum.Utils", {&kInterface},
//                                   [] { return ObjectRef(std::make_shared<Utils>()); }};
//     return kClass;
//   }
//   const ClassInfo& class_info() const override { return Class(); }  // in the class
//
// Binding (automation/hosting/internal/MemberBinding.h) adapts the C++ member
// function's own parameter types (const member functions too, and functions
// of an abstract interface class that the object's class implements):
//   T or const T&  (T a value type, std::u16string, SafeArray, ObjectRef or a
//                   std::shared_ptr to a polymorphic class): converted from
//                   the argument with the routines of Convert.h;
//   T&             the caller's variable itself when it already holds a T (so
//                   writes reach the caller), else a converted temporary that
//                   is written back into the caller's variable afterwards
//                   when the member changed it;
//   Variant        a copy of the argument (Missing when not passed and without
//                   default);
//   const T&       also binds a parameter the table declares by reference
//                   that the member only reads: nothing is written back;
//   Variant&       the caller's variable itself.
// Optional parameters that are not passed, or passed as Missing, receive their
// declared default; without one, a typed parameter receives its type's zero
// (0, "", False, Nothing) and a Variant parameter Missing. A default is
// written as a value of the parameter's type (any value for a Variant).
// AsDefault() marks the member an object's value stands for (reached with the
// empty name).
// CheckMemberTable() tells where a table and the bound C++ functions
// disagree (count, passing, defaults, object type names, slot order, a
// function of the C++ interface the table leaves out); the slot-order tests
// call it on every class of every library, which keeps each hand-written
// interface class exactly its table.
//
// A library's description and its exports are in automation/hosting/Library.h; the
// text a member shows as (its signature) in automation/hosting/TypeLibraryText.h.
//
// Tables are immutable once built (thread-safely, on first use) and may be
// read from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "automation/hosting/Object.h"
#include "automation/values/Variant.h"

namespace automation {

enum class MemberKind { Method, PropertyGet, PropertyPut, PropertyPutRef };

// The class or interface name ("Recordset", "IAuction") an object parameter
// or result is shown with; without one it is any object.
struct ObjectType {
  explicit ObjectType(std::u16string n) : name(std::move(n)) {}
  std::u16string name;
};
inline ObjectType Obj(std::u16string type_name) { return ObjectType(std::move(type_name)); }

struct ParamInfo {
  std::u16string name;
  VarType type = VarType::Variant;  // from the bound function
  std::u16string type_name;         // for object parameters: "Recordset", "Item", …
  bool by_ref = false;
  bool optional = false;
  std::optional<Variant> default_value;  // only for optional parameters
};

// Calls the bound C++ function with the arguments in parameter order.
using Invoker = std::function<Variant(Object& self, std::span<Variant> args)>;

// The signature of the C++ function a member is bound to, as CheckMemberTable
// compares it with the table.
struct BoundSignature {
  struct Param {
    VarType type;
    bool by_ref;
    bool const_ref = false;  // const T&: a by-reference parameter that is only read
  };
  std::vector<Param> params;
  VarType result = VarType::Empty;
  int vtable_slot = -1;  // for a virtual function, its slot in its class
  // For a function of an interface class (one not derived from Object): how
  // many functions that class declares, its destructor not counted.
  int interface_functions = -1;
};

struct MemberInfo {
  std::u16string name;  // exact spelling
  MemberKind kind = MemberKind::Method;
  VarType result = VarType::Empty;  // from the bound function; Empty: no result
  std::u16string result_type_name;  // for object results
  std::vector<ParamInfo> params;    // for a property put, the value is last
  Invoker invoke;
  BoundSignature bound;
  bool default_member = false;  // the member an object's value stands for
  // False for a member that only reads what its object already holds: no
  // I/O, no wait, no other component's code. A client may then call it
  // without giving up locks of its own (Python's interpreter lock). Such a
  // member that must wait after all (a first read that runs a query) marks
  // the wait with a MayBlock (automation/hosting/MayBlock.h).
  bool may_block = true;
};

struct Version {
  uint16_t major = 0, minor = 0;
};

struct InterfaceInfo {
  std::u16string name;  // "_Utils"
  std::string iid;      // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
  Version version;
  std::vector<MemberInfo> members;  // slot order
};

struct ClassInfo {
  std::u16string name;                           // "Utils"
  std::string clsid;                             // fixed globally unique identifier
  std::u16string progid;                         // "Kestrum.Utils"
  std::vector<const InterfaceInfo*> interfaces;  // the default interface first
  std::function<ObjectRef()> create;             // the class factory
};

// Interface members follow the standard dispatch methods in the method
// table: the first member's slot.
inline constexpr int kFirstMemberSlot = 7;

ParamInfo In(std::u16string name);
ParamInfo In(std::u16string name, ObjectType type);
ParamInfo Ref(std::u16string name);
ParamInfo Ref(std::u16string name, ObjectType type);
ParamInfo Opt(std::u16string name, std::optional<Variant> default_value = {});
ParamInfo OptRef(std::u16string name, std::optional<Variant> default_value = {});

namespace internal {

// The result type of a member function type (automation/hosting/internal/MemberBinding.h).
template <class F>
struct MemberFunction;

// The member of `kind` bound to `fn` (automation/hosting/internal/MemberBinding.h).
template <class F>
MemberInfo MakeMember(std::u16string name, MemberKind kind, F fn, std::u16string result_type_name,
                      std::vector<ParamInfo> params);

}  // namespace internal

template <class F>
MemberInfo Method(std::u16string name, F fn, std::vector<ParamInfo> params = {}) {
  static_assert(!std::is_void_v<typename internal::MemberFunction<F>::Result>,
                "a member without a result is a Sub");
  return internal::MakeMember(std::move(name), MemberKind::Method, fn, {}, std::move(params));
}
// A method whose result is an object of the named type.
template <class F>
MemberInfo Method(std::u16string name, F fn, ObjectType result,
                  std::vector<ParamInfo> params = {}) {
  static_assert(!std::is_void_v<typename internal::MemberFunction<F>::Result>,
                "a member without a result is a Sub");
  return internal::MakeMember(std::move(name), MemberKind::Method, fn, std::move(result.name),
                              std::move(params));
}
// A method without a result: its function returns void.
template <class F>
MemberInfo Sub(std::u16string name, F fn, std::vector<ParamInfo> params = {}) {
  static_assert(std::is_void_v<typename internal::MemberFunction<F>::Result>,
                "a Sub's function returns nothing");
  return internal::MakeMember(std::move(name), MemberKind::Method, fn, {}, std::move(params));
}
template <class F>
MemberInfo PropertyGet(std::u16string name, F fn, std::vector<ParamInfo> params = {}) {
  return internal::MakeMember(std::move(name), MemberKind::PropertyGet, fn, {}, std::move(params));
}
template <class F>
MemberInfo PropertyGet(std::u16string name, F fn, ObjectType result,
                       std::vector<ParamInfo> params = {}) {
  return internal::MakeMember(std::move(name), MemberKind::PropertyGet, fn, std::move(result.name),
                              std::move(params));
}
// A property assignment; with index parameters, the value comes last.
template <class F>
MemberInfo PropertyPut(std::u16string name, F fn, ParamInfo value) {
  return internal::MakeMember(std::move(name), MemberKind::PropertyPut, fn, {}, {std::move(value)});
}
template <class F>
MemberInfo PropertyPut(std::u16string name, F fn, std::vector<ParamInfo> params) {
  return internal::MakeMember(std::move(name), MemberKind::PropertyPut, fn, {}, std::move(params));
}
// An object assignment (`Set x.Prop = obj`, `Set x.Prop = Nothing`).
template <class F>
MemberInfo PropertyPutRef(std::u16string name, F fn, ParamInfo value) {
  return internal::MakeMember(std::move(name), MemberKind::PropertyPutRef, fn, {},
                              {std::move(value)});
}
// Marks a member as the one the object's value stands for (reached with the
// empty name, for example `fields("Name")` calling `Item`).
inline MemberInfo AsDefault(MemberInfo member) {
  member.default_member = true;
  return member;
}

// Marks a member as one that only reads what the object holds in memory
// (MemberInfo::may_block); members may block unless marked.
inline MemberInfo InMemory(MemberInfo member) {
  member.may_block = false;
  return member;
}

// Every disagreement between the tables of `cls` and the C++ functions they
// bind (parameter count, by-reference passing, defaults of another type, an
// object type name on something that is not an object, virtual functions out
// of slot order, and functions of the C++ interface the table does not list),
// one line each; empty when none.
std::vector<std::string> CheckMemberTable(const ClassInfo& cls);

}  // namespace automation

// The templates behind the builders above.
#include "automation/hosting/internal/MemberBinding.h"
