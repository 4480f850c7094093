/*
 * Guards calls by name through a handle that may hold no object, then passes them to
 * automation::Invoke. ObjectResult is the one check that turns a Variant into a handle.
 */
#include "automation/hosting/LateBound.h"

#include "automation/hosting/Registry.h"
#include "automation/values/Error.h"

namespace automation {

LateBound LateBound::Create(std::u16string_view progid) { return LateBound(CreateObject(progid)); }

LateBound LateBound::From(const Variant& value) { return ObjectResult({}, value); }

LateBound LateBound::ObjectResult(std::u16string_view name, const Variant& result) {
  const ObjectRef* object = result.object();
  // Nothing also gives a non-null pointer, to an empty ObjectRef, so it becomes a Nothing handle.
  if (object != nullptr) return LateBound(*object);
  throw Error(kTypeMismatch, name.empty() ? u"Type mismatch: an object was expected"
                                          : u"Type mismatch: '" + std::u16string(name) +
                                                u"' gave a value that is not an object");
}

Variant LateBound::Invoke(std::u16string_view name, MemberKind kind,
                          std::span<Variant> args) const {
  if (!object_) {
    throw Error(kObjectRequired, u"Object required to reach '" + std::u16string(name) + u"'");
  }
  // Qualified, because plain Invoke would name this member function.
  return automation::Invoke(*object_, name, kind, args);
}

}  // namespace automation
