/*
 * Calls an object's member, given its name or a table entry already looked up. A call by name
 * checks the thread, resolves the name in the class tables and passes to the overload for a found
 * member. That one checks the threads of object arguments, has the arguments laid out and turns
 * failures into Error. Arguments that already fit go to the bound function as they are, others
 * through an ArgumentList. Static initialisation here also installs the reader of default values,
 * which itself calls back into Invoke.
 */
#include "automation/hosting/Dispatch.h"

#include <new>

#include "automation/conversion/internal/DefaultValue.h"
#include "automation/values/Unicode.h"

namespace automation {
namespace {

// The empty name matches on the default_member flag, whatever that member is called.
bool SameName(const MemberInfo& m, std::u16string_view name) {
  return name.empty() ? m.default_member : EqualsIgnoreCaseAscii(m.name, name);
}

bool IsPut(MemberKind kind) {
  return kind == MemberKind::PropertyPut || kind == MemberKind::PropertyPutRef;
}

// Places the caller's arguments in parameter order, with defaults or Missing
// for the optional ones not passed, and calls the member. Arguments for
// by-value parameters are moved in and back rather than copied: the member
// cannot change them. A by-reference parameter given a plain value works on
// a copy, so the caller's value stays as it was.
Variant CallWithArguments(Object& object, const ClassInfo& cls, const MemberInfo& m,
                          std::span<Variant> args) {
  const size_t count = m.params.size();
  // A put needs at least its value. Past this check a put has one argument and one parameter or
  // more, so the subtractions of 1 below cannot wrap.
  if (args.size() > count || (IsPut(m.kind) && args.empty())) {
    throw Error(kWrongNumberOfArguments,
                Error::StandardDescription(kWrongNumberOfArguments) + u": '" + m.name + u"'",
                cls.progid);
  }
  // A property put's value always goes to the last parameter.
  const size_t leading = IsPut(m.kind) ? args.size() - 1 : args.size();
  // For a put with 3 parameters and 2 arguments, leading is 1 and indices is 2: args[0] fills
  // parameter 0, parameter 1 takes its default, and args[1] goes to parameter 2.
  const size_t indices = IsPut(m.kind) ? count - 1 : count;
  // The caller's own array serves when the counts agree, no leading argument is Missing and no
  // by-reference parameter got a plain value, which the member could change.
  bool in_place = args.size() == count;
  for (size_t i = 0; in_place && i < leading; ++i) {
    in_place = !args[i].IsMissing() && !(m.params[i].by_ref && !args[i].is_by_ref());
  }
  if (in_place && IsPut(m.kind)) in_place = !(m.params.back().by_ref && !args.back().is_by_ref());
  if (in_place) return m.invoke(object, args);

  ArgumentList full(count);
  // Bit i: args[i] was moved into full, not copied.
  uint64_t moved = 0;
  auto take = [&](size_t from, size_t to, bool by_ref) {
    // moved has 64 bits, so an argument from index 64 on is copied: it could not be marked for the
    // way back.
    if (from < 64 && !by_ref && !args[from].is_by_ref()) {
      full[to] = std::move(args[from]);
      moved |= uint64_t{1} << from;
    } else {
      full[to] = args[from];
    }
  };
  // Gives the moved arguments back on every way out, an exception from the loop below or from the
  // member included. Declared after full, it is destroyed first, while full still holds the
  // values.
  struct MoveBack {
    std::span<Variant> args;
    ArgumentList& full;
    const uint64_t& moved;
    size_t put_value_at;  // where full keeps the value of a put, else SIZE_MAX
    ~MoveBack() {
      for (size_t i = 0; i < args.size() && i < 64; ++i) {
        if ((moved >> i & 1) == 0) continue;
        // With 3 parameters and 2 arguments, a put's args[1] comes back from full[2], not full[1].
        const bool put_value = i + 1 == args.size() && put_value_at != SIZE_MAX;
        args[i] = std::move(full[put_value ? put_value_at : i]);
      }
    }
  } move_back{args, full, moved, IsPut(m.kind) ? count - 1 : SIZE_MAX};
  for (size_t i = 0; i < indices; ++i) {
    const ParamInfo& p = m.params[i];
    if (i < leading && !args[i].IsMissing()) {
      take(i, i, p.by_ref);
    } else if (p.optional) {
      full[i] = p.default_value ? *p.default_value : Variant::Missing();
    } else {
      throw Error(kArgumentNotOptional,
                  u"Argument not optional: '" + p.name + u"' of '" + m.name + u"'", cls.progid);
    }
  }
  if (IsPut(m.kind)) take(args.size() - 1, count - 1, m.params.back().by_ref);
  return m.invoke(object, full.span());
}

// An object's default value, for the conversions: its default member when
// that needs no arguments, else a type mismatch.
Variant DefaultValue(Object& object) {
  // The method is tried only when there is no property get, so a default get with a required
  // parameter is a mismatch even beside a default method.
  const MemberInfo* member = FindMember(object.class_info(), u"", MemberKind::PropertyGet);
  if (member == nullptr) member = FindMember(object.class_info(), u"", MemberKind::Method);
  if (member == nullptr) throw Error(kTypeMismatch);
  for (const ParamInfo& param : member->params) {
    if (!param.optional) throw Error(kTypeMismatch);
  }
  return Invoke(object, u"", member->kind, {});
}

// The comma expression gives the void call a value, so that initialising this constant installs
// the reader.
[[maybe_unused]] const bool default_value_installed =
    (internal::SetDefaultValueReader(&DefaultValue), true);

}  // namespace

void ArgumentList::resize(size_t size) {
  // An empty heap_ marks the stack as in use. Elements move out on first growing past kInline and
  // stay in heap_ when the list shrinks, unless it shrinks to 0.
  if (heap_.empty() && size > kInline) {
    heap_.reserve(size);
    Variant* on_stack = OnStack();
    for (size_t i = 0; i < size_; ++i) heap_.push_back(std::move(on_stack[i]));
    std::destroy_n(on_stack, size_);
    heap_.resize(size, Variant::Missing());
  } else if (!heap_.empty()) {
    heap_.resize(size, Variant::Missing());
  } else {
    // Only the difference is built or destroyed: from 2 to 5 constructs elements 2 to 4, from 5 to
    // 2 destroys them.
    Variant* on_stack = OnStack();
    for (size_t i = size_; i < size; ++i) new (&on_stack[i]) Variant(Variant::Missing());
    if (size < size_) std::destroy_n(on_stack + size, size_ - size);
  }
  size_ = size;
}

const MemberInfo* ResolveMember(const ClassInfo& cls, std::u16string_view name, MemberKind kind) {
  if (const MemberInfo* m = FindMember(cls, name, kind)) return m;
  switch (kind) {
    case MemberKind::Method:
      return FindMember(cls, name, MemberKind::PropertyGet);
    case MemberKind::PropertyGet:
      return FindMember(cls, name, MemberKind::Method);
    case MemberKind::PropertyPut:
      return FindMember(cls, name, MemberKind::PropertyPutRef);
    case MemberKind::PropertyPutRef:
      return FindMember(cls, name, MemberKind::PropertyPut);
  }
  return nullptr;
}

size_t NamedArgumentIndex(const MemberInfo& member, std::u16string_view name, size_t positional) {
  const size_t named = IsPut(member.kind) ? member.params.size() - 1 : member.params.size();
  for (size_t i = 0; i < named; ++i) {
    if (!EqualsIgnoreCaseAscii(member.params[i].name, name)) continue;
    // With one argument by position, index 0 is taken and index 1 is free.
    if (i < positional) {
      throw Error(kInvalidProcedureCall, u"Argument '" + member.params[i].name + u"' of '" +
                                             member.name +
                                             u"' is given both by position and by name");
    }
    return i;
  }
  throw Error(kNamedArgumentNotFound, u"Named argument not found: '" + member.name +
                                          u"' has no parameter '" + std::u16string(name) + u"'");
}

const MemberInfo* FindMember(const ClassInfo& cls, std::u16string_view name, MemberKind kind) {
  for (const InterfaceInfo* iface : cls.interfaces) {
    for (const MemberInfo& m : iface->members) {
      if (m.kind == kind && SameName(m, name)) return &m;
    }
  }
  return nullptr;
}

const MemberInfo* FindAnyMember(const ClassInfo& cls, std::u16string_view name) {
  for (const InterfaceInfo* iface : cls.interfaces) {
    for (const MemberInfo& m : iface->members) {
      if (SameName(m, name)) return &m;
    }
  }
  return nullptr;
}

Variant Invoke(Object& object, std::u16string_view name, MemberKind kind, std::span<Variant> args) {
  object.CheckThread();
  const ClassInfo& cls = object.class_info();
  const MemberInfo* m = ResolveMember(cls, name, kind);
  if (m == nullptr) {
    std::u16string what = name.empty() ? u"(default member)" : std::u16string(name);
    throw Error(kObjectDoesNotSupportMember,
                Error::StandardDescription(kObjectDoesNotSupportMember) + u": '" + what + u"'",
                cls.progid);
  }
  return Invoke(object, *m, args);
}

Variant Invoke(Object& object, const MemberInfo& member, std::span<Variant> args) {
  // Repeated here because a caller with a resolved member skips the overload by name. It stands
  // outside the try, so a wrong-thread error passes on as raised.
  object.CheckThread();
  // Members call their object arguments early-bound, past Invoke's check: an
  // object of another thread is refused here, before anything is touched.
  for (const Variant& arg : args) {
    const ObjectRef* ref = arg.object();
    if (ref != nullptr && *ref) (*ref)->CheckThread();
  }
  const ClassInfo& cls = object.class_info();
  try {
    return CallWithArguments(object, cls, member, args);
  } catch (const Error& e) {
    // An error that names its source passes untouched; any other is rebuilt with the class's
    // identifier, keeping number, description and engine code.
    if (!e.source().empty()) throw;
    throw Error(e.number(), e.description(), cls.progid, e.engine_code());
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, which would make it an internal error.
    throw Error(kOutOfMemory, Error::StandardDescription(kOutOfMemory), cls.progid);
  } catch (const std::exception& e) {
    throw Error(kInternalError, u"Internal error in '" + member.name + u"': " + FromUtf8(e.what()),
                cls.progid);
  }
}

}  // namespace automation
