// The binding templates behind the member-table builders of
// automation/hosting/MemberTable.h: how a C++ member function becomes an Invoker
// (arguments converted to its parameter types, by-reference parameters
// written back), the types a table takes from it and what CheckMemberTable
// learns of its signature. Only
// MemberTable.h includes this header; nothing else names these templates.
//
// Stateless; the Invokers built here keep the thread rule of the object they
// are called on.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "automation/conversion/Convert.h"
#include "automation/hosting/MemberTable.h"
#include "automation/hosting/Object.h"
#include "automation/values/Error.h"
#include "automation/values/Variant.h"

namespace automation::internal {

template <class T>
struct IsObjectPtr : std::false_type {};
template <class T>
struct IsObjectPtr<std::shared_ptr<T>> : std::is_polymorphic<T> {};

// The automation type a C++ parameter or result type stands for.
template <class T>
constexpr VarType VarTypeFor() {
  if constexpr (std::is_void_v<T>)
    return VarType::Empty;
  else if constexpr (std::is_same_v<T, Variant>)
    return VarType::Variant;
  else if constexpr (std::is_same_v<T, int16_t>)
    return VarType::Integer;
  else if constexpr (std::is_same_v<T, int32_t>)
    return VarType::Long;
  else if constexpr (std::is_same_v<T, uint8_t>)
    return VarType::Byte;
  else if constexpr (std::is_same_v<T, float>)
    return VarType::Single;
  else if constexpr (std::is_same_v<T, double>)
    return VarType::Double;
  else if constexpr (std::is_same_v<T, Currency>)
    return VarType::Currency;
  else if constexpr (std::is_same_v<T, Decimal>)
    return VarType::Decimal;
  else if constexpr (std::is_same_v<T, int64_t>)
    return VarType::LongLong;
  else if constexpr (std::is_same_v<T, Date>)
    return VarType::Date;
  else if constexpr (std::is_same_v<T, bool>)
    return VarType::Boolean;
  else if constexpr (std::is_same_v<T, std::u16string>)
    return VarType::String;
  else if constexpr (std::is_same_v<T, SafeArray>)
    return VarType::Array;
  else if constexpr (std::is_same_v<T, ObjectRef> || IsObjectPtr<T>::value)
    return VarType::Object;
  else
    static_assert(sizeof(T) == 0, "type has no automation counterpart");
}

// The shared object a Variant refers to, seen as E (nullptr for Nothing).
template <class E>
std::shared_ptr<E> ObjectAs(const Variant& v) {
  const ObjectRef* ref = v.object();
  if (ref == nullptr) throw Error(kTypeMismatch);
  if (!*ref) return nullptr;
  std::shared_ptr<E> typed = std::dynamic_pointer_cast<E>(*ref);
  if (!typed) throw Error(kTypeMismatch);
  return typed;
}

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
  } else if constexpr (std::is_same_v<T, Decimal>) {
    return ToDecimal(v);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return ToLongLong(v);
  } else if constexpr (std::is_same_v<T, Date>) {
    return ToDate(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return ToBoolean(v);
  } else if constexpr (std::is_same_v<T, std::u16string>) {
    return ToString(v);
  } else if constexpr (std::is_same_v<T, SafeArray>) {
    const SafeArray* array = v.array();
    if (array == nullptr) throw Error(kTypeMismatch);
    return *array;
  } else if constexpr (std::is_same_v<T, ObjectRef>) {
    const ObjectRef* ref = v.object();
    if (ref == nullptr) throw Error(kTypeMismatch);
    return *ref;
  } else if constexpr (IsObjectPtr<T>::value) {
    return ObjectAs<typename T::element_type>(v);
  } else {
    static_assert(sizeof(T) == 0, "parameter type has no automation conversion");
  }
}

template <class R>
Variant ToResult(R&& r) {
  using T = std::remove_cvref_t<R>;
  if constexpr (IsObjectPtr<T>::value && !std::is_same_v<T, ObjectRef>) {
    if constexpr (std::is_base_of_v<Object, typename T::element_type>) {
      return Variant(ObjectRef(std::forward<R>(r)));
    } else {
      // An interface class: the object behind it.
      return Variant(ObjectRef(std::dynamic_pointer_cast<Object>(r)));
    }
  } else {
    return Variant(std::forward<R>(r));
  }
}

// The caller's value itself when it is already held as exactly T.
template <class T>
T* HeldAs(Variant& v) {
  if constexpr (std::is_same_v<T, SafeArray>) {
    return v.array();
  } else if constexpr (IsObjectPtr<T>::value && !std::is_same_v<T, ObjectRef>) {
    return nullptr;
  } else {
    return v.Deref().template get_if<T>();
  }
}

// Holds one argument for the duration of a call: either a reference into the
// caller's variable or a converted temporary. Built in place, never moved.
template <class P>
struct ArgSlot {
  using T = std::remove_cvref_t<P>;
  static constexpr bool kByRef =
      std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

  static constexpr bool kConstRef =
      std::is_lvalue_reference_v<P> && std::is_const_v<std::remove_reference_t<P>>;

  explicit ArgSlot(Variant& arg) : arg_(arg) {
    if constexpr (kByRef && std::is_same_v<T, Variant>) {
      held_ = &arg.Deref();
    } else if constexpr (kByRef) {
      held_ = HeldAs<T>(arg);
      if (held_ == nullptr) {
        temp_ = FromVariant<T>(arg);
        converted_ = ToResult(*temp_);
      }
    } else {
      // A const T& reads an argument that already is a T in place. Not a
      // caller's variable, though: another argument could change it.
      if constexpr (kConstRef) {
        if (!arg.is_by_ref()) {
          if constexpr (std::is_same_v<T, Variant>) {
            held_ = &arg;
          } else {
            held_ = HeldAs<T>(arg);
          }
        }
      }
      if (held_ == nullptr) temp_ = FromVariant<T>(arg);
    }
  }
  ArgSlot(const ArgSlot&) = delete;
  ArgSlot& operator=(const ArgSlot&) = delete;

  P get() {
    T& value = held_ != nullptr ? *held_ : *temp_;
    if constexpr (std::is_lvalue_reference_v<P>) {
      return value;
    } else {
      return std::move(value);
    }
  }
  // A by-reference parameter that needed a converted temporary hands its
  // final value back to the caller's variable, but only when the member
  // changed it: a parameter that is only read leaves the caller's value and
  // type alone.
  void WriteBack() {
    if constexpr (kByRef && !std::is_same_v<T, Variant>) {
      if (!temp_ || !arg_.is_by_ref()) return;
      Variant now = ToResult(*temp_);
      if (!SameValue(now, converted_)) arg_.Deref() = std::move(now);
    }
  }

  Variant& arg_;
  T* held_ = nullptr;
  std::optional<T> temp_;
  Variant converted_;  // the temporary as the member received it
};

// The slot of a virtual member function in its class's table, or -1 for a
// non-virtual one. C++ offers no portable way to ask, so this reads the
// pointer's Itanium C++ ABI form: a virtual member's holds its slot's byte
// offset, marked by 1 in the pointer (generic form) or in the adjustment
// (the ARM form, which function alignment needs there).
template <class F>
int VirtualSlot(F fn) {
  static_assert(__GXX_ABI_VERSION > 0, "member pointers are read in the Itanium C++ ABI form");
  struct Representation {
    uintptr_t ptr;
    ptrdiff_t adj;
  };
  static_assert(sizeof(F) == sizeof(Representation));
  Representation rep;
  std::memcpy(&rep, &fn, sizeof rep);
#if defined(__arm__) || defined(__aarch64__)
  if ((rep.adj & 1) == 0) return -1;
  return static_cast<int>(rep.ptr / sizeof(void*));
#else
  if ((rep.ptr & 1) == 0) return -1;
  return static_cast<int>((rep.ptr - 1) / sizeof(void*));
#endif
}

// How many functions an interface class declares (its destructor not
// counted), or -1 for a class derived from Object, whose table lists only
// some of its virtual functions. A function added in a class derived from C
// takes the first slot after C's own.
template <class C>
int InterfaceFunctions() {
  if constexpr (std::is_base_of_v<Object, C> || std::is_final_v<C>) {
    return -1;
  } else {
    struct Probe : C {
      virtual void AfterLast() {}
    };
    return VirtualSlot(&Probe::AfterLast) - (std::has_virtual_destructor_v<C> ? 2 : 0);
  }
}

template <class C>
C& SelfAs(Object& self) {
  if constexpr (std::is_base_of_v<Object, C>) {
    return static_cast<C&>(self);
  } else {
    // An interface class implemented next to Object.
    C* as = dynamic_cast<C*>(&self);
    if (as == nullptr) throw Error(kObjectDoesNotSupportMember);
    return *as;
  }
}

// GCC 12 takes an empty std::optional<std::shared_ptr<...>> of a slot for
// an uninitialised pointer once it inlines the slots here (a false positive
// of optimised builds).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
template <class Self, class Fn, class R, class... A, size_t... I>
Variant CallWith(Self& self, Fn fn, std::span<Variant> args, std::index_sequence<I...>) {
  [[maybe_unused]] std::span<Variant> all = args;  // unused by members without parameters
  std::tuple<ArgSlot<A>...> slots(all[I]...);
  auto write_back = [&] { (std::get<I>(slots).WriteBack(), ...); };
  try {
    if constexpr (std::is_void_v<R>) {
      (self.*fn)(std::get<I>(slots).get()...);
      write_back();
      return Variant();
    } else {
      Variant result = ToResult((self.*fn)(std::get<I>(slots).get()...));
      write_back();
      return result;
    }
  } catch (...) {
    write_back();
    throw;
  }
}
#pragma GCC diagnostic pop

template <class R, class... A>
BoundSignature SignatureOf() {
  BoundSignature s;
  (s.params.push_back({VarTypeFor<std::remove_cvref_t<A>>(), ArgSlot<A>::kByRef,
                       std::is_lvalue_reference_v<A> && !ArgSlot<A>::kByRef}),
   ...);
  s.result = VarTypeFor<std::remove_cvref_t<R>>();
  return s;
}

// Adapts a member function of class C (a subclass of Object, or an interface
// class the object implements) to an Invoker. The dispatcher has already
// checked the argument count against the table.
template <class C, class R, class... A>
Invoker Bind(R (C::*fn)(A...)) {
  return [fn](Object& self, std::span<Variant> args) -> Variant {
    return CallWith<C, decltype(fn), R, A...>(SelfAs<C>(self), fn, args,
                                              std::index_sequence_for<A...>{});
  };
}
template <class C, class R, class... A>
Invoker Bind(R (C::*fn)(A...) const) {
  return [fn](Object& self, std::span<Variant> args) -> Variant {
    return CallWith<const C, decltype(fn), R, A...>(SelfAs<C>(self), fn, args,
                                                    std::index_sequence_for<A...>{});
  };
}

template <class C, class R, class... A>
struct MemberFunction<R (C::*)(A...)> {
  using Result = R;
};
template <class C, class R, class... A>
struct MemberFunction<R (C::*)(A...) const> {
  using Result = R;
};

template <class C, class R, class... A>
BoundSignature Signature(R (C::*fn)(A...)) {
  BoundSignature s = SignatureOf<R, A...>();
  s.vtable_slot = VirtualSlot(fn);
  if (s.vtable_slot >= 0) s.interface_functions = InterfaceFunctions<C>();
  return s;
}
template <class C, class R, class... A>
BoundSignature Signature(R (C::*fn)(A...) const) {
  BoundSignature s = SignatureOf<R, A...>();
  s.vtable_slot = VirtualSlot(fn);
  if (s.vtable_slot >= 0) s.interface_functions = InterfaceFunctions<C>();
  return s;
}

// Takes the parameter and result types from the bound signature and gives
// typed optional parameters without a default their type's zero.
void TakeBoundTypes(MemberInfo& member);

template <class F>
MemberInfo MakeMember(std::u16string name, MemberKind kind, F fn, std::u16string result_type_name,
                      std::vector<ParamInfo> params) {
  MemberInfo m;
  m.name = std::move(name);
  m.kind = kind;
  m.result_type_name = std::move(result_type_name);
  m.params = std::move(params);
  m.invoke = Bind(fn);
  m.bound = Signature(fn);
  TakeBoundTypes(m);
  return m;
}

}  // namespace automation::internal
