/*
 * Builds parameter descriptions for member tables and checks finished tables against the C++
 * functions they are bound to. Ref and Opt start from In, and OptRef from Opt, each adding its own
 * flags. CheckMemberTable then walks every interface of a class and collects all disagreements as
 * text, so an empty result means that its checks found none.
 */
#include "automation/MemberTable.h"

#include "automation/TypeLibraryText.h"
#include "automation/Unicode.h"

namespace automation {

std::vector<std::string> CheckMemberTable(const ClassInfo& cls) {
  std::vector<std::string> problems;
  for (const InterfaceInfo* iface : cls.interfaces) {
    // Slots are compared only within one interface, so the count starts again for each; -1 lies
    // below any real slot.
    int last_slot = -1;
    for (const MemberInfo& m : iface->members) {
      const std::string where = ToUtf8(iface->name) + "." + ToUtf8(m.name);
      auto type_text = [](VarType t) {
        std::u16string text = TypeDisplayName(t);
        return text.empty() ? std::string("nothing") : ToUtf8(text);
      };
      const BoundSignature& b = m.bound;
      // With different counts the parameters cannot be paired, and indexing b.params by the
      // table's count could run past its end. The result and slot checks below still run.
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
          // A parameter declared by reference may be bound to a const reference. The opposite
          // case, declared by value but bound to a writable reference, is still reported.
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
      // A negative slot takes no part in the order check and leaves last_slot alone.
      if (b.vtable_slot >= 0) {
        if (b.vtable_slot <= last_slot) {
          problems.push_back(where + ": out of slot order in the C++ interface");
        }
        // Updated even after a complaint, so each member is measured against the one before it:
        // slots 4, 2, 3 give one problem, for 2.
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
  // An explicit type_name wins; the name inside the TypeSpec is used only when none is given.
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
  // The exact types matter: int16_t{0} makes an Integer Variant, while a plain 0 would make a Long
  // and no longer match the declared type.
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

ParamInfo Opt(std::u16string name, TypeSpec type, std::optional<Variant> default_value) {
  ParamInfo p = In(std::move(name), std::move(type));
  p.optional = true;
  // ZeroOf needs p.type, which In has filled by now. For a type without a zero default_value stays
  // empty while optional remains true.
  p.default_value = default_value ? std::move(default_value) : ZeroOf(p.type);
  return p;
}

ParamInfo OptRef(std::u16string name, TypeSpec type, std::optional<Variant> default_value) {
  ParamInfo p = Opt(std::move(name), std::move(type), std::move(default_value));
  p.by_ref = true;
  return p;
}

}  // namespace automation
