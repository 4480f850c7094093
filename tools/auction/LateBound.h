// LateBound is how the auction tool reaches the components: by programmatic
// identifier and member name, with Variants for values, exactly as a script
// does. The tool never sees the components' C++ types.
//
// A LateBound holds one object reference; like the object, it is used on the
// thread that created the object.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/Dispatch.h"
#include "automation/Variant.h"

namespace auction_tool {

class LateBound {
 public:
  LateBound() = default;
  explicit LateBound(automation::ObjectRef object) : object_(std::move(object)) {}

  // automation::CreateObject by programmatic identifier.
  static LateBound Create(std::u16string_view progid);
  // The object a Variant holds; Nothing gives an empty LateBound. Raises
  // kTypeMismatch for a value that is not an object.
  static LateBound From(const automation::Variant& value);

  bool IsNothing() const { return object_ == nullptr; }
  const automation::ObjectRef& ref() const { return object_; }

  // Invoke by name; every call on Nothing raises kObjectRequired (424).
  automation::Variant Invoke(std::u16string_view name, automation::MemberKind kind,
                             std::span<automation::Variant> args) const;
  template <class... A>
  automation::Variant Call(std::u16string_view name, A&&... args) const {
    std::vector<automation::Variant> list{automation::Variant(std::forward<A>(args))...};
    return Invoke(name, automation::MemberKind::Method, list);
  }
  template <class... A>
  automation::Variant Get(std::u16string_view name, A&&... args) const {
    std::vector<automation::Variant> list{automation::Variant(std::forward<A>(args))...};
    return Invoke(name, automation::MemberKind::PropertyGet, list);
  }
  // A property or method whose result is an object.
  template <class... A>
  LateBound GetObject(std::u16string_view name, A&&... args) const {
    return From(Get(name, std::forward<A>(args)...));
  }

 private:
  automation::ObjectRef object_;
};

// ---- recordsets, as scripts walk them ----

bool AtEnd(const LateBound& recordset);  // EOF
// rs.Fields(name).Value
automation::Variant FieldValue(const LateBound& recordset, std::u16string_view name);
// The names of the recordset's fields, in order.
std::vector<std::u16string> FieldNames(const LateBound& recordset);

}  // namespace auction_tool
