// Declarative member tables and late binding by name.
//
// Each class writes one table, next to the class, listing its interfaces and
// their members in slot order with parameter names, types, passing and
// defaults. The dispatcher (Invoke), the type-library dump and the slot-order
// tests all read these tables; no member is dispatched by hand. The tables
// are function-local statics of the class's static Class(), so that they are
// built on first use, whichever unit asks first:
//
//   const ClassInfo& Utils::Class() {
//     static const InterfaceInfo kInterface{
//         u"_Utils", "{…guid…}", {1, 0},
//         {Method(u"AlphaNumbers", &Utils::AlphaNumbers, VarType::Variant,
//                 {In(u"pString", VarType::String),
//                  OptRef(u"ToChars", VarType::Boolean, false)}),
//          Method(u"AscSeq", &Utils::AscSeq, VarType::Integer, {Ref(u"pChar", VarType::String)}),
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
// Binding adapts the C++ member function's own parameter types (const member
// functions too, and functions of an abstract interface class that the
// object's class implements):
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
// (0, "", False, Nothing) and a Variant parameter Missing. AsDefault() marks
// the member an object's value stands for (reached with the empty name). CheckMemberTable() tells
// where a table and the bound C++ signature disagree; the slot-order tests
// call it.
//
// Arguments reach Invoke in declaration order (first parameter first). A
// by-reference argument is Variant::Ref(caller's variable). For a property put
// the value is the last argument.
//
// A library's description and its exports are in automation/Library.h.
//
// Tables are immutable once built (thread-safely, on first use) and may be
// read from any thread; Invoke() checks the object's thread before calling it.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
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

// A declared type: a VarType, and for objects the class or interface name
// ("Recordset", "IAuction"), empty for any object.
struct TypeSpec {
  TypeSpec(VarType t = VarType::Variant, std::u16string n = {}) : type(t), name(std::move(n)) {}
  VarType type;
  std::u16string name;
};
inline TypeSpec Obj(std::u16string type_name) {
  return TypeSpec(VarType::Object, std::move(type_name));
}

struct ParamInfo {
  std::u16string name;
  VarType type = VarType::Variant;
  std::u16string type_name;  // for object parameters: "Recordset", "Item", …
  bool by_ref = false;
  bool optional = false;
  std::optional<Variant> default_value;  // only for optional parameters
};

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
};

struct MemberInfo {
  std::u16string name;  // exact spelling
  MemberKind kind = MemberKind::Method;
  VarType result = VarType::Empty;  // Empty: no result (a Sub, a property put)
  std::u16string result_type_name;  // for object results
  std::vector<ParamInfo> params;    // for a property put, the value is last
  Invoker invoke;
  BoundSignature bound;
  bool default_member = false;  // the member an object's value stands for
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

// ---- late binding ----

// Finds the member by name (ignoring case) on the object's interfaces, the
// default one first, fills defaults and calls it. The empty name is the
// default member. Method and PropertyGet stand in for each other, and so do
// PropertyPut and PropertyPutRef, as scripts expect. Raises kWrongThread from
// another thread or for an object argument of another thread,
// kObjectDoesNotSupportMember (438) for an unknown name,
// kWrongNumberOfArguments (450) for too many arguments, kArgumentNotOptional
// (449) for a required one missing, and whatever the member raises (with the
// object's programmatic identifier as source when the member gave none).
// A by-value argument may be moved from during the call; it holds its value
// again when Invoke returns.
Variant Invoke(Object& object, std::u16string_view name, MemberKind kind, std::span<Variant> args);

// The same for a member already found with ResolveMember on the object's
// class: no look-up by name.
Variant Invoke(Object& object, const MemberInfo& member, std::span<Variant> args);

// The member a call of `kind` by `name` reaches, as Invoke finds it, or
// nullptr.
const MemberInfo* ResolveMember(const ClassInfo& cls, std::u16string_view name, MemberKind kind);

// The position among the member's parameters that a named argument fills
// (the name ignoring case), given how many arguments came by position.
// Raises kNamedArgumentNotFound for a name the member has no parameter of
// (a property put's value has none) and kInvalidProcedureCall for a
// parameter already given by position.
size_t NamedArgumentIndex(const MemberInfo& member, std::u16string_view name, size_t positional);

// Convenience for C++ callers: arguments by value.
template <class... A>
Variant CallMember(Object& object, std::u16string_view name, A&&... args) {
  std::vector<Variant> list{Variant(std::forward<A>(args))...};
  return Invoke(object, name, MemberKind::Method, list);
}
template <class... A>
Variant GetProperty(Object& object, std::u16string_view name, A&&... args) {
  std::vector<Variant> list{Variant(std::forward<A>(args))...};
  return Invoke(object, name, MemberKind::PropertyGet, list);
}

// The arguments of one call: the first few on the stack, so that a call
// with a handful of arguments allocates nothing for them. New elements are
// Missing.
class ArgumentList {
 public:
  static constexpr size_t kInline = 8;

  explicit ArgumentList(size_t size = 0) { resize(size); }
  ~ArgumentList() { std::destroy_n(OnStack(), heap_.empty() ? size_ : 0); }
  ArgumentList(const ArgumentList&) = delete;
  ArgumentList& operator=(const ArgumentList&) = delete;

  void resize(size_t size);
  size_t size() const { return size_; }
  Variant& operator[](size_t i) { return data()[i]; }
  std::span<Variant> span() { return {data(), size_}; }

 private:
  Variant* OnStack() { return std::launder(reinterpret_cast<Variant*>(stack_)); }
  Variant* data() { return heap_.empty() ? OnStack() : heap_.data(); }

  // Only the first size_ are constructed, while heap_ is empty.
  alignas(Variant) unsigned char stack_[kInline * sizeof(Variant)];
  std::vector<Variant> heap_;  // all elements, once there are more than kInline
  size_t size_ = 0;
};

// The member as the tables spell it, or nullptr. The empty name finds the
// default member.
const MemberInfo* FindMember(const ClassInfo& cls, std::u16string_view name, MemberKind kind);
// Any member of that name, whatever its kind (the default interface first).
const MemberInfo* FindAnyMember(const ClassInfo& cls, std::u16string_view name);

// Every disagreement between the tables of `cls` and the C++ functions they
// bind (parameter count, types, by-reference passing, result type, and
// virtual functions out of slot order), one line each; empty when none.
std::vector<std::string> CheckMemberTable(const ClassInfo& cls);

// "Long", "String", "Recordset", … as the dump and messages show a type.
std::u16string TypeDisplayName(VarType type, std::u16string_view type_name = {});

// A member's signature as a script author reads it:
//   Function Execute(SQL As String, [UseCursors As Boolean = False]) As Recordset
//   Property Get AuctionTypeName([LongName As Boolean = True]) As String
//   Sub Swap(ByRef A As String, ByRef B As Variant)
std::u16string MemberSignature(const MemberInfo& member);

// Interface members follow the standard dispatch methods in the method
// table: the first member's slot.
inline constexpr int kFirstMemberSlot = 7;

// ---- table builders ----

ParamInfo In(std::u16string name, TypeSpec type, std::u16string type_name = {});
ParamInfo Ref(std::u16string name, TypeSpec type, std::u16string type_name = {});
ParamInfo Opt(std::u16string name, TypeSpec type, std::optional<Variant> default_value = {});
ParamInfo OptRef(std::u16string name, TypeSpec type, std::optional<Variant> default_value = {});

namespace internal {

template <class T>
struct IsObjectPtr : std::false_type {};
template <class T>
struct IsObjectPtr<std::shared_ptr<T>> : std::is_polymorphic<T> {};

// The automation type a C++ parameter or result type stands for.
template <class T>
constexpr VarType VarTypeOf() {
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

// The slot of a virtual member function in its class's table (Itanium C++
// ABI: a pointer to a virtual member holds 1 + the slot's byte offset), or -1
// for a non-virtual one.
template <class F>
int VirtualSlot(F fn) {
  struct Representation {
    uintptr_t ptr;
    ptrdiff_t adj;
  };
  static_assert(sizeof(F) == sizeof(Representation));
  Representation rep;
  std::memcpy(&rep, &fn, sizeof rep);
  if ((rep.ptr & 1) == 0) return -1;
  return static_cast<int>((rep.ptr - 1) / sizeof(void*));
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

template <class R, class... A>
BoundSignature SignatureOf() {
  BoundSignature s;
  (s.params.push_back({VarTypeOf<std::remove_cvref_t<A>>(), ArgSlot<A>::kByRef,
                       std::is_lvalue_reference_v<A> && !ArgSlot<A>::kByRef}),
   ...);
  s.result = VarTypeOf<std::remove_cvref_t<R>>();
  return s;
}

}  // namespace internal

// Adapts a member function of class C (a subclass of Object, or an interface
// class the object implements) to an Invoker. The dispatcher has already
// checked the argument count against the table.
template <class C, class R, class... A>
Invoker Bind(R (C::*fn)(A...)) {
  return [fn](Object& self, std::span<Variant> args) -> Variant {
    return internal::CallWith<C, decltype(fn), R, A...>(internal::SelfAs<C>(self), fn, args,
                                                        std::index_sequence_for<A...>{});
  };
}
template <class C, class R, class... A>
Invoker Bind(R (C::*fn)(A...) const) {
  return [fn](Object& self, std::span<Variant> args) -> Variant {
    return internal::CallWith<const C, decltype(fn), R, A...>(internal::SelfAs<C>(self), fn, args,
                                                              std::index_sequence_for<A...>{});
  };
}

namespace internal {

template <class C, class R, class... A>
BoundSignature Signature(R (C::*fn)(A...)) {
  BoundSignature s = SignatureOf<R, A...>();
  s.vtable_slot = VirtualSlot(fn);
  return s;
}
template <class C, class R, class... A>
BoundSignature Signature(R (C::*fn)(A...) const) {
  BoundSignature s = SignatureOf<R, A...>();
  s.vtable_slot = VirtualSlot(fn);
  return s;
}

template <class F>
MemberInfo MakeMember(std::u16string name, MemberKind kind, F fn, TypeSpec result,
                      std::vector<ParamInfo> params) {
  MemberInfo m;
  m.name = std::move(name);
  m.kind = kind;
  m.result = result.type;
  m.result_type_name = std::move(result.name);
  m.params = std::move(params);
  m.invoke = Bind(fn);
  m.bound = Signature(fn);
  return m;
}

}  // namespace internal

template <class F>
MemberInfo Method(std::u16string name, F fn, TypeSpec result, std::vector<ParamInfo> params = {}) {
  return internal::MakeMember(std::move(name), MemberKind::Method, fn, std::move(result),
                              std::move(params));
}
// A method without a result.
template <class F>
MemberInfo Sub(std::u16string name, F fn, std::vector<ParamInfo> params = {}) {
  return internal::MakeMember(std::move(name), MemberKind::Method, fn, VarType::Empty,
                              std::move(params));
}
template <class F>
MemberInfo PropertyGet(std::u16string name, F fn, TypeSpec result,
                       std::vector<ParamInfo> params = {}) {
  return internal::MakeMember(std::move(name), MemberKind::PropertyGet, fn, std::move(result),
                              std::move(params));
}
// A property assignment; with index parameters, the value comes last.
template <class F>
MemberInfo PropertyPut(std::u16string name, F fn, ParamInfo value) {
  return internal::MakeMember(std::move(name), MemberKind::PropertyPut, fn, VarType::Empty,
                              {std::move(value)});
}
template <class F>
MemberInfo PropertyPut(std::u16string name, F fn, std::vector<ParamInfo> params) {
  return internal::MakeMember(std::move(name), MemberKind::PropertyPut, fn, VarType::Empty,
                              std::move(params));
}
// An object assignment (`Set x.Prop = obj`, `Set x.Prop = Nothing`).
template <class F>
MemberInfo PropertyPutRef(std::u16string name, F fn, ParamInfo value) {
  return internal::MakeMember(std::move(name), MemberKind::PropertyPutRef, fn, VarType::Empty,
                              {std::move(value)});
}
// Marks a member as the one the object's value stands for (reached with the
// empty name, for example `fields("Name")` calling `Item`).
inline MemberInfo AsDefault(MemberInfo member) {
  member.default_member = true;
  return member;
}

}  // namespace automation
