#include "data/Fields.h"

#include <optional>

#include "automation/hosting/MemberTable.h"
#include "data/Field.h"
#include "data/Recordset.h"
#include "data/internal/Access.h"

namespace data {

using automation::Variant;

Fields::Fields(Recordset& recordset) : recordset_(recordset) {}

int32_t Fields::Count() {
  CheckThread();
  return static_cast<int32_t>(internal::RecordsetAccess::FieldCount(recordset_));
}

std::shared_ptr<Field> Fields::Item(const Variant& index) {
  CheckThread();
  return internal::RecordsetAccess::FieldAt(
      recordset_, internal::RecordsetAccess::FieldIndex(recordset_, index));
}

std::shared_ptr<Field> Fields::Find(std::u16string_view name) {
  CheckThread();
  const std::optional<size_t> index = internal::RecordsetAccess::FindField(recordset_, name);
  if (!index) return nullptr;
  return internal::RecordsetAccess::FieldAt(recordset_, *index);
}

void Fields::Append(const std::u16string& name, int32_t type, int32_t defined_size,
                    int32_t attributes) {
  CheckThread();
  internal::RecordsetAccess::AppendField(recordset_, name, type, defined_size, attributes);
}

const automation::ClassInfo& Fields::Class() {
  using automation::In;
  using automation::Opt;
  using automation::PropertyGet;
  static const automation::InterfaceInfo kInterface{
      u"Fields",
      "{75437888-045c-43f9-9225-0301ad4190c0}",
      {1, 0},
      {
          automation::InMemory(automation::AsDefault(
              PropertyGet(u"Item", &Fields::Item, automation::Obj(u"Field"), {In(u"Index")}))),
          automation::InMemory(PropertyGet(u"Count", &Fields::Count)),
          automation::Sub(u"Append", &Fields::Append,
                          {In(u"Name"), In(u"Type"), Opt(u"DefinedSize", Variant(int32_t{-1})),
                           Opt(u"Attrib", Variant(int32_t{-1}))}),
      }};
  static const automation::ClassInfo kClass{
      u"Fields", "{d8b778bf-f6c9-4005-9ff5-1075e5d4f2a7}", u"", {&kInterface}, nullptr};
  return kClass;
}

}  // namespace data
