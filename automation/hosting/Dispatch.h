// Late binding by name: how a script, the Python client or a C++ caller
// that knows only a member's name calls an object. Invoke finds the member in
// the object's class tables (automation/hosting/MemberTable.h), fills defaults,
// checks the thread and the argument count, and calls the bound function.
//
// Arguments reach Invoke in declaration order (first parameter first). A
// by-reference argument is Variant::Ref(caller's variable). For a property put
// the value is the last argument.
//
// Invoke() checks the object's thread before calling it; the look-ups read
// only the immutable tables and may run on any thread. An ArgumentList is
// used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/hosting/MemberTable.h"
#include "automation/hosting/Object.h"
#include "automation/values/Error.h"
#include "automation/values/Variant.h"

namespace automation {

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

// The member as the tables spell it, or nullptr. The empty name finds the
// default member.
const MemberInfo* FindMember(const ClassInfo& cls, std::u16string_view name, MemberKind kind);
// Any member of that name, whatever its kind (the default interface first).
const MemberInfo* FindAnyMember(const ClassInfo& cls, std::u16string_view name);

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

}  // namespace automation
