// Declarative member tables and late binding by name.
//
// Each class writes one table, next to the class, listing its interfaces and
// their members in slot order with parameter names, types, passing and
// defaults. The dispatcher (Invoke), the type-library dump and the slot-order
// tests all read these tables; no member is dispatched by hand.
//
//   const InterfaceInfo kUtilsInterface{
//       u"_Utils", "{…guid…}", {1, 0},
//       {Method(u"AlphaNumbers", &Utils::AlphaNumbers, VarType::Variant,
//               {In(u"pString", VarType::String),
//                OptRef(u"ToChars", VarType::Boolean, false)}),
//        Method(u"AscSeq", &Utils::AscSeq, VarType::Integer, {Ref(u"pChar", VarType::String)})}};
//
// Binding adapts the C++ member function's own parameter types:
//   T or const T&  (T a value type, std::u16string, ObjectRef or a
//                   std::shared_ptr to an Object subclass): converted from the
//                   argument with the routines of Convert.h;
//   T&             the caller's variable itself when it already holds a T (so
//                   writes reach the caller), else a converted temporary;
//   Variant        a copy of the argument (Missing when not passed and without
//                   default);
//   Variant&       the caller's variable itself.
// Optional parameters that are not passed receive their declared default, or
// Missing when they have none.
//
// Tables are immutable after static initialisation and may be read from any
// thread; Invoke() checks the object's thread before calling it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "automation/Convert.h"
#include "automation/Error.h"
#include "automation/Object.h"
#include "automation/Variant.h"

namespace automation {

enum class MemberKind { Method, PropertyGet, PropertyPut, PropertyPutRef };

struct ParamInfo {
  std::u16string name;
  VarType type = VarType::Variant;
  std::u16string type_name;  // for object parameters: "Recordset", "Item", …
  bool by_ref = false;
  bool optional = false;
  std::optional<Variant> default_value;  // only for optional parameters
};

using Invoker = std::function<Variant(Object& self, std::span<Variant> args)>;

struct MemberInfo {
  std::u16string name;  // exact spelling
  MemberKind kind = MemberKind::Method;
  VarType result = VarType::Empty;  // Empty: no result (a Sub)
  std::u16string result_type_name;  // for object results
  std::vector<ParamInfo> params;    // for a property put, the value is last
  Invoker invoke;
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
  std::u16string name;    // "Utils"
  std::string clsid;      // fixed globally unique identifier
  std::u16string progid;  // "Kestrum.Utils"
  std::vector<const InterfaceInfo*> interfaces;  // the default interface first
  std::function<ObjectRef()> create;             // the class factory
};

// ---- late binding ----

// Finds the member by name (ignoring case) and kind on any interface of the
// object's class, fills defaults and calls it. Raises kObjectDoesNotSupportMember
// (438) for an unknown name, kWrongNumberOfArguments (450) for too many or too
// few arguments, and whatever the member raises.
Variant Invoke(Object& object, std::u16string_view name, MemberKind kind, std::span<Variant> args);

// The member as the tables spell it, or nullptr.
const MemberInfo* FindMember(const ClassInfo& cls, std::u16string_view name, MemberKind kind);

// ---- table builders ----

ParamInfo In(std::u16string name, VarType type, std::u16string type_name = {});
ParamInfo Ref(std::u16string name, VarType type, std::u16string type_name = {});
ParamInfo Opt(std::u16string name, VarType type, std::optional<Variant> default_value = {});
ParamInfo OptRef(std::u16string name, VarType type, std::optional<Variant> default_value = {});

namespace internal {

template <class T>
struct IsObjectPtr : std::false_type {};
template <class T>
struct IsObjectPtr<std::shared_ptr<T>> : std::is_base_of<Object, T> {};

// Converts an argument to the C++ type T of a by-value parameter.
template <class T>
T FromVariant(const Variant& v) {
  if constexpr (std::is_same_v<T, Variant>) {
    return v.Deref();
  } else if constexpr (std::is_same_v<T, int16_t>) {
    return ToInteger(v);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return ToLong(v);
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    return ToByte(v);
  } else if constexpr (std::is_same_v<T, float>) {
    return ToSingle(v);
  } else if constexpr (std::is_same_v<T, double>) {
    return ToDouble(v);
  } else if constexpr (std::is_same_v<T, Currency>) {
    return ToCurrency(v);
  } else if constexpr (std::is_same_v<T, Date>) {
    return ToDate(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return ToBoolean(v);
  } else if constexpr (std::is_same_v<T, std::u16string>) {
    return ToString(v);
  } else if constexpr (std::is_same_v<T, ObjectRef>) {
    const ObjectRef* ref = v.object();
    if (ref == nullptr) throw Error(kTypeMismatch);
    return *ref;
  } else if constexpr (IsObjectPtr<T>::value) {
    const ObjectRef* ref = v.object();
    if (ref == nullptr) throw Error(kTypeMismatch);
    if (!*ref) return nullptr;
    auto typed = std::dynamic_pointer_cast<typename T::element_type>(*ref);
    if (!typed) throw Error(kTypeMismatch);
    return typed;
  } else {
    static_assert(sizeof(T) == 0, "parameter type has no automation conversion");
  }
}

// Holds one argument for the duration of a call: either a reference into the
// caller's variable or a converted temporary.
template <class P>
struct ArgSlot {
  using T = std::remove_cvref_t<P>;
  static constexpr bool kByRef = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

  explicit ArgSlot(Variant& arg) {
    if constexpr (kByRef && std::is_same_v<T, Variant>) {
      target = &arg.Deref();
    } else if constexpr (kByRef) {
      if (T* held = arg.Deref().template get_if<T>()) {
        target = held;
      } else {
        temp = FromVariant<T>(arg);
        target = &*temp;
      }
    } else {
      temp = FromVariant<T>(arg);
      target = &*temp;
    }
  }
  P get() {
    if constexpr (std::is_lvalue_reference_v<P>) {
      return *target;
    } else {
      return std::move(*target);
    }
  }

  std::optional<T> temp;
  T* target = nullptr;
};

template <class R>
Variant ToResult(R&& r) {
  using T = std::remove_cvref_t<R>;
  if constexpr (IsObjectPtr<T>::value) {
    return Variant(ObjectRef(std::forward<R>(r)));
  } else {
    return Variant(std::forward<R>(r));
  }
}

template <class C, class R, class... A, size_t... I>
Variant CallWith(C& self, R (C::*fn)(A...), std::span<Variant> args, std::index_sequence<I...>) {
  std::tuple<ArgSlot<A>...> slots{ArgSlot<A>(args[I])...};
  if constexpr (std::is_void_v<R>) {
    (self.*fn)(std::get<I>(slots).get()...);
    return Variant();
  } else {
    return ToResult((self.*fn)(std::get<I>(slots).get()...));
  }
}

}  // namespace internal

// Adapts a member function of class C (a subclass of Object) to an Invoker.
// The dispatcher has already checked the argument count against the table.
template <class C, class R, class... A>
Invoker Bind(R (C::*fn)(A...)) {
  return [fn](Object& self, std::span<Variant> args) -> Variant {
    return internal::CallWith(static_cast<C&>(self), fn, args, std::index_sequence_for<A...>{});
  };
}

template <class F>
MemberInfo Method(std::u16string name, F fn, VarType result, std::vector<ParamInfo> params = {}) {
  return MemberInfo{std::move(name), MemberKind::Method, result, {}, std::move(params), Bind(fn)};
}
template <class F>
MemberInfo PropertyGet(std::u16string name, F fn, VarType result, std::vector<ParamInfo> params = {}) {
  return MemberInfo{std::move(name), MemberKind::PropertyGet, result, {}, std::move(params), Bind(fn)};
}
template <class F>
MemberInfo PropertyPut(std::u16string name, F fn, ParamInfo value) {
  return MemberInfo{std::move(name), MemberKind::PropertyPut, VarType::Empty, {}, {std::move(value)}, Bind(fn)};
}

}  // namespace automation
