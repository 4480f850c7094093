/*
 * Builds the parameter entries of the member tables, completes them from the bound C++ functions,
 * and compares the two. In, Ref, Opt and OptRef record what an author writes and leave the type as
 * Variant; TakeBoundTypes then copies the real types from the function's signature and fills in
 * absent defaults. CheckMemberTable relies on those copied types, so it needs finished tables. It
 * changes nothing in them and goes on after a problem, so that one run lists them together.
 */
#include "automation/hosting/MemberTable.h"

#include "automation/hosting/TypeLibraryText.h"
#include "automation/values/Unicode.h"

namespace automation {

std::vector<std::string> CheckMemberTable(const ClassInfo& cls) {
  std::vector<std::string> problems;
  auto type_text = [](VarType t) {
    std::u16string text = TypeDisplayName(t);
    return text.empty() ? std::string("nothing") : ToUtf8(text);
  };
  for (const InterfaceInfo* iface : cls.interfaces) {
    // Restarted for each interface, since slots and counts belong to one C++ class. -1 means not
    // known yet: the first virtual member has no predecessor to compare with, so a function left
    // out before it shows only in the count below.
    int last_slot = -1;
    int virtual_members = 0, interface_functions = -1;
    for (const MemberInfo& m : iface->members) {
      const std::string where = ToUtf8(iface->name) + "." + ToUtf8(m.name);
      const BoundSignature& b = m.bound;
      // With unequal counts the parameters cannot be paired by index, so just the count is
      // reported; the result and slot checks still run.
      if (b.params.size() != m.params.size()) {
        problems.push_back(where + ": the table has " + std::to_string(m.params.size()) +
                           " parameters, the function " + std::to_string(b.params.size()));
      } else {
        for (size_t i = 0; i < m.params.size(); ++i) {
          const ParamInfo& p = m.params[i];
          const std::string param = where + "(" + ToUtf8(p.name) + ")";
          // A const T& may stand behind a by-reference entry, since the member only reads it; a
          // plain value may not.
          const bool read_only_ref = p.by_ref && b.params[i].const_ref;
          if (p.by_ref != b.params[i].by_ref && !read_only_ref) {
            problems.push_back(param + (p.by_ref ? ": declared by reference, bound by value"
                                                 : ": declared by value, bound by reference"));
          }
          if (p.default_value && !p.optional) {
            problems.push_back(param + ": a default on a required parameter");
          }
          // The type library shows the parameter's type, so its default must have it.
          if (p.default_value && p.type != VarType::Variant && p.default_value->type() != p.type) {
            problems.push_back(param + ": a default of type " + type_text(p.default_value->type()) +
                               " for " + type_text(p.type));
          }
          if (!p.type_name.empty() && p.type != VarType::Object) {
            problems.push_back(param + ": object type " + ToUtf8(p.type_name) + " named for " +
                               type_text(p.type));
          }
        }
      }
      if (!m.result_type_name.empty() && m.result != VarType::Object) {
        problems.push_back(where + ": object type " + ToUtf8(m.result_type_name) +
                           " named for a result of " + type_text(m.result));
      }
      if (b.vtable_slot >= 0) {
        // For slots 0, 2, 4, 3: the 2 and the 4 each follow a gap, and the 3 is not above 4, so it
        // is out of order. A repeated slot lands here too.
        if (b.vtable_slot <= last_slot) {
          problems.push_back(where + ": out of slot order in the C++ interface");
        } else if (last_slot >= 0 && b.vtable_slot != last_slot + 1) {
          problems.push_back(where +
                             ": the C++ interface declares a function between it and the member "
                             "before it");
        }
        last_slot = b.vtable_slot;
        ++virtual_members;
        if (b.interface_functions >= 0) interface_functions = b.interface_functions;
      }
    }
    // Finds functions left out at either end of the table, which leave no gap between members.
    // Skipped when no bound function reported a count.
    if (interface_functions >= 0 && interface_functions != virtual_members) {
      problems.push_back(ToUtf8(iface->name) + ": the C++ interface declares " +
                         std::to_string(interface_functions) + " functions, the table lists " +
                         std::to_string(virtual_members));
    }
  }
  return problems;
}

ParamInfo In(std::u16string name) {
  ParamInfo p;
  p.name = std::move(name);
  return p;
}

ParamInfo In(std::u16string name, ObjectType type) {
  ParamInfo p = In(std::move(name));
  p.type_name = std::move(type.name);
  return p;
}

ParamInfo Ref(std::u16string name) {
  ParamInfo p = In(std::move(name));
  p.by_ref = true;
  return p;
}

ParamInfo Ref(std::u16string name, ObjectType type) {
  ParamInfo p = In(std::move(name), std::move(type));
  p.by_ref = true;
  return p;
}

// Without a default the field stays empty, which tells TakeBoundTypes to supply one once the type
// is known.
ParamInfo Opt(std::u16string name, std::optional<Variant> default_value) {
  ParamInfo p = In(std::move(name));
  p.optional = true;
  p.default_value = std::move(default_value);
  return p;
}

ParamInfo OptRef(std::u16string name, std::optional<Variant> default_value) {
  ParamInfo p = Opt(std::move(name), std::move(default_value));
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
    case VarType::Decimal:
      return Variant(Decimal());
    case VarType::LongLong:
      return Variant(int64_t{0});
    case VarType::Date:
      return Variant(Date());
    case VarType::String:
      return Variant(u"");
    case VarType::Boolean:
      return Variant(false);
    case VarType::Object:
      return Variant::Nothing();
    default:
      return std::nullopt;
  }
}

}  // namespace

void internal::TakeBoundTypes(MemberInfo& member) {
  member.result = member.bound.result;
  // A count that disagrees is left for CheckMemberTable to report.
  for (size_t i = 0; i < member.params.size() && i < member.bound.params.size(); ++i) {
    ParamInfo& p = member.params[i];
    // Set before ZeroOf reads it: Opt(u"n") on an int32_t parameter becomes Long and gets the
    // default 0. A default the author wrote is kept unconverted, for CheckMemberTable to compare.
    p.type = member.bound.params[i].type;
    if (p.optional && !p.default_value) p.default_value = ZeroOf(p.type);
  }
}

}  // namespace automation
