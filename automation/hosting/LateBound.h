// LateBound is a C++ program's handle on one component object, for calling
// its members by name with Variants, as a script does: the program needs no
// C++ type of the component, only its programmatic identifier and member
// names. Results that must be objects are checked, so a program never
// dereferences a Variant it only hopes holds one.
//
//   LateBound auction = LateBound::Create(u"Vendaro.Auction");
//   auction.Call(u"Configure", u"Provider=SQLite;Data Source=auction.db");
//   LateBound item = auction.GetObject(u"Catalog").GetObject(u"GetItemData", 1);
//   std::u16string name = automation::ToString(item.Get(u"Name"));
//
// A handle may be Nothing (no object); every call through it then raises
// kObjectRequired. Copies share the object. Like the object, a handle is used
// on the thread that created the object; the handle itself has no lock.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/hosting/Dispatch.h"
#include "automation/values/Variant.h"

namespace automation {

class LateBound {
 public:
  LateBound() = default;  // Nothing
  explicit LateBound(ObjectRef object) : object_(std::move(object)) {}

  // CreateObject by programmatic identifier; raises what CreateObject raises.
  static LateBound Create(std::u16string_view progid);
  // The object a Variant holds (through a reference too); Nothing gives a
  // Nothing handle. Raises kTypeMismatch for a value that is not an object.
  static LateBound From(const Variant& value);

  bool IsNothing() const { return object_ == nullptr; }
  const ObjectRef& ref() const { return object_; }

  // Invoke (automation/hosting/Dispatch.h) by name, with its rules and errors. A
  // by-reference argument is Variant::Ref(caller's variable) in `args`.
  Variant Invoke(std::u16string_view name, MemberKind kind, std::span<Variant> args) const;
  // A method, or a property with its arguments, by value.
  template <class... A>
  Variant Call(std::u16string_view name, A&&... args) const {
    std::vector<Variant> list{Variant(std::forward<A>(args))...};
    return Invoke(name, MemberKind::Method, list);
  }
  template <class... A>
  Variant Get(std::u16string_view name, A&&... args) const {
    std::vector<Variant> list{Variant(std::forward<A>(args))...};
    return Invoke(name, MemberKind::PropertyGet, list);
  }
  // A property or method whose result must be an object or Nothing; any
  // other result raises kTypeMismatch naming the member.
  template <class... A>
  LateBound GetObject(std::u16string_view name, A&&... args) const {
    return ObjectResult(name, Get(name, std::forward<A>(args)...));
  }

 private:
  // The empty name stands for a value that came from no member.
  static LateBound ObjectResult(std::u16string_view name, const Variant& result);

  ObjectRef object_;
};

}  // namespace automation
