/*
 * Turns type codes and member descriptions into the text a script author reads. MemberSignature
 * builds a line from left to right, keyword, name, parameters, result, and asks TypeDisplayName
 * for each type in it. Neither function keeps state; both work only from their arguments.
 */
#include "automation/hosting/TypeLibraryText.h"

#include "automation/conversion/Convert.h"

namespace automation {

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
    case VarType::Decimal:
      return u"Decimal";
    case VarType::LongLong:
      return u"LongLong";
    case VarType::Date:
      return u"Date";
    case VarType::String:
      return u"String";
    case VarType::Object:
      // Only here does type_name count: an object parameter with the name "Child" reads "Child",
      // one without reads "Object".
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

std::u16string MemberSignature(const MemberInfo& member) {
  std::u16string text;
  switch (member.kind) {
    case MemberKind::Method:
      // An Empty result marks a method that returns nothing, so it reads as a Sub and gets no "As"
      // part at the end.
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
  // A method keeps its parentheses even when empty; a property without parameters has none, as in
  // "Property Get Name As String".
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
        // String defaults are quoted so that an empty one still shows, as "".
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

}  // namespace automation
