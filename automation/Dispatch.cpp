/*
 * Carries out late-bound calls: a name and kind are resolved to a MemberInfo in the class's
 * tables, the arguments are fitted to its parameters, and its invoke function runs. Both Invoke
 * overloads end in CallWithArguments, and failures leave as Error carrying a source. The same
 * tables feed MemberSignature, which prints them, and CheckMemberTable, which compares them with
 * the bound C++ functions. In, Ref, Opt and OptRef build the parameter entries those steps read.
 */
#include "automation/Dispatch.h"

#include <new>

#include "automation/Unicode.h"

namespace automation {
namespace {

// An empty name stands for the default member; otherwise only ASCII letters are compared without
// regard to case.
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
  // A put needs at least its value. Past this check a put therefore has one parameter or more, and
  // the count - 1 below cannot wrap.
  if (args.size() > count || (IsPut(m.kind) && args.empty())) {
    throw Error(kWrongNumberOfArguments,
                Error::StandardDescription(kWrongNumberOfArguments) + u": '" + m.name + u"'",
                cls.progid);
  }
  // A property put's value always goes to the last parameter.
  const size_t leading = IsPut(m.kind) ? args.size() - 1 : args.size();
  // Parameters other than a put's value. For a put with parameters (index, value) called with one
  // argument, leading is 0 and indices is 1: the index gets its default and the argument becomes
  // the value.
  const size_t indices = IsPut(m.kind) ? count - 1 : count;
  // The caller's span can be handed over as it is when every parameter has an argument, none of
  // the leading ones is Missing, and no by-reference parameter would write into a plain value of
  // the caller.
  bool in_place = args.size() == count;
  for (size_t i = 0; in_place && i < leading; ++i) {
    in_place = !args[i].IsMissing() && !(m.params[i].by_ref && !args[i].is_by_ref());
  }
  // The loop stops before a put's value, so that one gets its by-reference test here.
  if (in_place && IsPut(m.kind)) in_place = !(m.params.back().by_ref && !args.back().is_by_ref());
  if (in_place) return m.invoke(object, args);

  ArgumentList full(count);
  // Bit i: args[i] was moved into full, not copied.
  uint64_t moved = 0;
  // Moves only what can be put back: the argument needs a bit in the 64-bit mask, so from the 65th
  // on arguments are copied. By-reference parameters and by-reference arguments are copied too,
  // leaving the caller's entry in place.
  auto take = [&](size_t from, size_t to, bool by_ref) {
    if (from < 64 && !by_ref && !args[from].is_by_ref()) {
      full[to] = std::move(args[from]);
      moved |= uint64_t{1} << from;
    } else {
      full[to] = args[from];
    }
  };
  // Returns the moved arguments to the caller from a destructor, so it also happens when the
  // member raises or a required argument turns out to be missing halfway. It must be declared
  // after full and moved, which it refers to, so that it is destroyed before them.
  struct MoveBack {
    std::span<Variant> args;
    ArgumentList& full;
    const uint64_t& moved;
    size_t put_value_at;  // where full keeps the value of a put, else SIZE_MAX
    ~MoveBack() {
      for (size_t i = 0; i < args.size() && i < 64; ++i) {
        if ((moved >> i & 1) == 0) continue;
        // A put's value may have changed position: with one argument and two parameters, args[0]
        // went to full[1] and must come back from there.
        const bool put_value = i + 1 == args.size() && put_value_at != SIZE_MAX;
        args[i] = std::move(full[put_value ? put_value_at : i]);
      }
    }
  } move_back{args, full, moved, IsPut(m.kind) ? count - 1 : SIZE_MAX};
  for (size_t i = 0; i < indices; ++i) {
    const ParamInfo& p = m.params[i];
    // An explicit Missing in the middle of the list counts as not passed, so it gets the default
    // or raises like an omitted argument.
    if (i < leading && !args[i].IsMissing()) {
      take(i, i, p.by_ref);
    } else if (p.optional) {
      // The default is assigned into this call's own list, so a member writing to a by-reference
      // parameter does not touch the table's entry.
      full[i] = p.default_value ? *p.default_value : Variant::Missing();
    } else {
      throw Error(kArgumentNotOptional,
                  u"Argument not optional: '" + p.name + u"' of '" + m.name + u"'", cls.progid);
    }
  }
  if (IsPut(m.kind)) take(args.size() - 1, count - 1, m.params.back().by_ref);
  return m.invoke(object, full.span());
}

}  // namespace

// Sets the number of arguments, filling new places with Missing. Elements live in the inline
// storage until the size first exceeds kInline, then in heap_; the vector being empty or not tells
// which is in use.
void ArgumentList::resize(size_t size) {
  if (heap_.empty() && size > kInline) {
    heap_.reserve(size);
    Variant* on_stack = OnStack();
    for (size_t i = 0; i < size_; ++i) heap_.push_back(std::move(on_stack[i]));
    // The inline elements are moved from but still alive, and must be destroyed by hand now that
    // size_ will count heap elements.
    std::destroy_n(on_stack, size_);
    heap_.resize(size, Variant::Missing());
  } else if (!heap_.empty()) {
    // Shrinking does not move elements back inline. Resized to zero, heap_ is empty and size_ is
    // 0, so the next call starts from the inline storage again.
    heap_.resize(size, Variant::Missing());
  } else {
    Variant* on_stack = OnStack();
    // The inline slots beyond size_ hold no live objects, hence construction in place rather than
    // assignment. Only one of this loop and the destroy below does work: growing constructs,
    // shrinking destroys.
    for (size_t i = size_; i < size; ++i) new (&on_stack[i]) Variant(Variant::Missing());
    if (size < size_) std::destroy_n(on_stack + size, size_ - size);
  }
  size_ = size;
}

// Tries the exact kind first, then its partner, since a script's syntax does not always tell them
// apart: a method call on ScriptingFile's Path finds the property get. A put and a reference put
// likewise stand in for each other. Returns null when neither exists.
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

// Maps a named argument to its parameter index, given how many arguments came by position. For
// SQLDate with one positional argument, "dbType" gives 1, while "vDate" raises because index 0 is
// already taken.
size_t NamedArgumentIndex(const MemberInfo& member, std::u16string_view name, size_t positional) {
  // A put's value, the last parameter, cannot be given by name.
  const size_t named = IsPut(member.kind) ? member.params.size() - 1 : member.params.size();
  for (size_t i = 0; i < named; ++i) {
    if (!EqualsIgnoreCaseAscii(member.params[i].name, name)) continue;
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

// The first match in table order wins, so an earlier interface hides a same-named member of the
// same kind in a later one. The pointer refers into the class's tables and is valid only as long
// as they are.
const MemberInfo* FindMember(const ClassInfo& cls, std::u16string_view name, MemberKind kind) {
  for (const InterfaceInfo* iface : cls.interfaces) {
    for (const MemberInfo& m : iface->members) {
      if (m.kind == kind && SameName(m, name)) return &m;
    }
  }
  return nullptr;
}

// Ignores the kind: for a property with both a get and a put, the result is whichever the table
// lists first.
const MemberInfo* FindAnyMember(const ClassInfo& cls, std::u16string_view name) {
  for (const InterfaceInfo* iface : cls.interfaces) {
    for (const MemberInfo& m : iface->members) {
      if (SameName(m, name)) return &m;
    }
  }
  return nullptr;
}

// Checks the thread before even reading the class's tables; the overload it ends in checks again
// because callers may also enter there with a member already resolved.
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
  object.CheckThread();
  // Members call their object arguments early-bound, past Invoke's check: an
  // object of another thread is refused here, before anything is touched.
  for (const Variant& arg : args) {
    const ObjectRef* ref = arg.object();
    // Arguments that hold no object, or a reference to nothing, have no thread to check.
    if (ref != nullptr && *ref) (*ref)->CheckThread();
  }
  const ClassInfo& cls = object.class_info();
  try {
    return CallWithArguments(object, cls, member, args);
  } catch (const Error& e) {
    // An error that already names a source, such as one from a nested call on another object,
    // passes through untouched; one without a source gets this class's programmatic identifier.
    if (!e.source().empty()) throw;
    throw Error(e.number(), e.description(), cls.progid);
  } catch (const std::bad_alloc&) {
    // Must come before the std::exception handler, which would otherwise catch std::bad_alloc as
    // its base class and report an internal error.
    throw Error(kOutOfMemory, Error::StandardDescription(kOutOfMemory), cls.progid);
  } catch (const std::exception& e) {
    throw Error(kInternalError, u"Internal error in '" + member.name + u"': " + FromUtf8(e.what()),
                cls.progid);
  }
}

// Empty gives no text, because as a result type it means that nothing is returned. A type name is
// used only for objects, so a File result shows as "File" rather than "Object".
std::u16string TypeDisplayName(VarType type, std::u16string_view type_name) {
  switch (type) {
    case VarType::Empty:
      return u"";
    case VarType::Null:
      return u"Null";
    case VarType::Integer:
      return u"Integer";
    case VarType::Long:
      return u"Long";
    case VarType::Single:
      return u"Single";
    case VarType::Double:
      return u"Double";
    case VarType::Currency:
      return u"Currency";
    case VarType::Date:
      return u"Date";
    case VarType::String:
      return u"String";
    case VarType::Object:
      return type_name.empty() ? u"Object" : std::u16string(type_name);
    case VarType::Error:
      return u"Error";
    case VarType::Boolean:
      return u"Boolean";
    case VarType::Variant:
      return u"Variant";
    case VarType::Byte:
      return u"Byte";
    case VarType::Array:
      return u"Variant()";
    case VarType::ByRef:
      break;
  }
  return u"Variant";
}

// Writes a member as a declaration, with optional parameters in brackets: an optional String s
// with default "a" reads [s As String = "a"].
std::u16string MemberSignature(const MemberInfo& member) {
  std::u16string text;
  switch (member.kind) {
    case MemberKind::Method:
      text = member.result == VarType::Empty ? u"Sub " : u"Function ";
      break;
    case MemberKind::PropertyGet:
      text = u"Property Get ";
      break;
    case MemberKind::PropertyPut:
      text = u"Property Let ";
      break;
    case MemberKind::PropertyPutRef:
      text = u"Property Set ";
      break;
  }
  text += member.name;
  // A method keeps its parentheses without parameters, as in "Sub Foo()"; a property without
  // parameters has none, as in "Property Get Path As String".
  if (!member.params.empty() || member.kind == MemberKind::Method) {
    text += u"(";
    for (size_t i = 0; i < member.params.size(); ++i) {
      const ParamInfo& p = member.params[i];
      if (i > 0) text += u", ";
      if (p.optional) text += u"[";
      if (p.by_ref) text += u"ByRef ";
      text += p.name + u" As " + TypeDisplayName(p.type, p.type_name);
      if (p.default_value) {
        const Variant& d = *p.default_value;
        text += u" = ";
        text += d.type() == VarType::String ? u"\"" + ToString(d) + u"\"" : ToString(d);
      }
      if (p.optional) text += u"]";
    }
    text += u")";
  }
  if (member.result != VarType::Empty) {
    text += u" As " + TypeDisplayName(member.result, member.result_type_name);
  }
  return text;
}

// Compares what each table entry declares with the signature of the C++ function bound to it. It
// gathers every mismatch instead of stopping at the first; an empty list means the two agree.
std::vector<std::string> CheckMemberTable(const ClassInfo& cls) {
  std::vector<std::string> problems;
  for (const InterfaceInfo* iface : cls.interfaces) {
    int last_slot = -1;
    for (const MemberInfo& m : iface->members) {
      const std::string where = ToUtf8(iface->name) + "." + ToUtf8(m.name);
      auto type_text = [](VarType t) {
        std::u16string text = TypeDisplayName(t);
        return text.empty() ? std::string("nothing") : ToUtf8(text);
      };
      const BoundSignature& b = m.bound;
      // With different counts the parameters cannot be paired by index, so the comparison of each
      // one is skipped.
      if (b.params.size() != m.params.size()) {
        problems.push_back(where + ": the table has " + std::to_string(m.params.size()) +
                           " parameters, the function " + std::to_string(b.params.size()));
      } else {
        for (size_t i = 0; i < m.params.size(); ++i) {
          const ParamInfo& p = m.params[i];
          const std::string param = where + "(" + ToUtf8(p.name) + ")";
          if (p.type != b.params[i].type) {
            problems.push_back(param + ": declared " + type_text(p.type) + ", bound to " +
                               type_text(b.params[i].type));
          }
          // A parameter declared by reference may be bound to a const reference: the function only
          // reads it, as PrepSQL does.
          const bool read_only_ref = p.by_ref && b.params[i].const_ref;
          if (p.by_ref != b.params[i].by_ref && !read_only_ref) {
            problems.push_back(param + (p.by_ref ? ": declared by reference, bound by value"
                                                 : ": declared by value, bound by reference"));
          }
          if (p.default_value && !p.optional) {
            problems.push_back(param + ": a default on a required parameter");
          }
        }
      }
      if (m.result != b.result) {
        problems.push_back(where + ": declared result " + type_text(m.result) + ", bound to " +
                           type_text(b.result));
      }
      // A negative slot takes no part in the order check. The others must strictly increase within
      // one interface: slots 2, 4, 3 report the third member, and later ones are then compared
      // with 3.
      if (b.vtable_slot >= 0) {
        if (b.vtable_slot <= last_slot) {
          problems.push_back(where + ": out of slot order in the C++ interface");
        }
        last_slot = b.vtable_slot;
      }
    }
  }
  return problems;
}

ParamInfo In(std::u16string name, TypeSpec type, std::u16string type_name) {
  ParamInfo p;
  p.name = std::move(name);
  p.type = type.type;
  // An explicitly given type name wins over the one the TypeSpec carries.
  p.type_name = type_name.empty() ? std::move(type.name) : std::move(type_name);
  return p;
}

ParamInfo Ref(std::u16string name, TypeSpec type, std::u16string type_name) {
  ParamInfo p = In(std::move(name), std::move(type), std::move(type_name));
  p.by_ref = true;
  return p;
}

namespace {

// The value an optional typed parameter declared without a default receives:
// the type's zero, as scripts expect. Variant parameters receive Missing.
std::optional<Variant> ZeroOf(VarType type) {
  switch (type) {
    case VarType::Integer:
      return Variant(int16_t{0});
    case VarType::Long:
      return Variant(int32_t{0});
    case VarType::Byte:
      return Variant(uint8_t{0});
    case VarType::Single:
      return Variant(0.0f);
    case VarType::Double:
      return Variant(0.0);
    case VarType::Currency:
      return Variant(Currency());
    case VarType::Date:
      return Variant(Date());
    case VarType::String:
      return Variant(u"");
    case VarType::Boolean:
      return Variant(false);
    case VarType::Object:
      return Variant::Nothing();
    // No zero here means no default at all, which CallWithArguments turns into Missing.
    default:
      return std::nullopt;
  }
}

}  // namespace

ParamInfo Opt(std::u16string name, TypeSpec type, std::optional<Variant> default_value) {
  ParamInfo p = In(std::move(name), std::move(type));
  p.optional = true;
  // A given default is stored as it is, without a check against the declared type. An optional
  // Long without one gets 0.
  p.default_value = default_value ? std::move(default_value) : ZeroOf(p.type);
  return p;
}

ParamInfo OptRef(std::u16string name, TypeSpec type, std::optional<Variant> default_value) {
  ParamInfo p = Opt(std::move(name), std::move(type), std::move(default_value));
  p.by_ref = true;
  return p;
}

}  // namespace automation
