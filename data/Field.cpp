#include "data/Field.h"

#include "automation/hosting/MemberTable.h"
#include "data/Recordset.h"
#include "data/internal/Access.h"
#include "data/internal/Provider.h"

namespace data {

using automation::Variant;

Field::Field(Recordset& recordset, std::shared_ptr<const std::vector<internal::Column>> columns,
             size_t index, uint64_t generation)
    : recordset_(recordset), columns_(std::move(columns)), index_(index), generation_(generation) {}

const std::u16string& Field::name() const { return (*columns_)[index_].name; }

size_t Field::Index() {
  if (internal::RecordsetAccess::Generation(recordset_) != generation_) {
    // Reopened or its columns changed: the field is the column of that name.
    index_ = internal::RecordsetAccess::FieldIndex(recordset_, Variant(name()));
    columns_ = internal::RecordsetAccess::Columns(recordset_);
    generation_ = internal::RecordsetAccess::Generation(recordset_);
  }
  return index_;
}

Variant Field::Value() {
  CheckThread();
  return internal::RecordsetAccess::GetValue(recordset_, Index());
}

void Field::SetValue(const Variant& value) {
  CheckThread();
  internal::RecordsetAccess::SetValue(recordset_, Index(), value);
}

Variant Field::OriginalValue() {
  CheckThread();
  return internal::RecordsetAccess::GetOriginalValue(recordset_, Index());
}

std::u16string Field::Name() {
  CheckThread();
  return internal::RecordsetAccess::ColumnAt(recordset_, Index()).name;
}

int32_t Field::Type() {
  CheckThread();
  return internal::RecordsetAccess::ColumnAt(recordset_, Index()).type;
}

int32_t Field::DefinedSize() {
  CheckThread();
  return internal::RecordsetAccess::ColumnAt(recordset_, Index()).defined_size;
}

int32_t Field::Attributes() {
  CheckThread();
  return internal::RecordsetAccess::ColumnAt(recordset_, Index()).attributes;
}

const automation::ClassInfo& Field::Class() {
  using automation::AsDefault;
  using automation::In;
  using automation::InMemory;
  using automation::PropertyGet;
  using automation::PropertyPut;
  static const automation::InterfaceInfo kInterface{
      u"Field",
      "{75a000c4-251a-4701-9ae4-1b7fc60537dc}",
      {1, 0},
      {
          // Reads of the row in memory (a table opened server-side loads its
          // rows on the first read: a plain SELECT, which neither engine makes
          // wait for writers).
          InMemory(AsDefault(PropertyGet(u"Value", &Field::Value))),
          PropertyPut(u"Value", &Field::SetValue, In(u"value")),
          InMemory(PropertyGet(u"Name", &Field::Name)),
          InMemory(PropertyGet(u"Type", &Field::Type)),
          InMemory(PropertyGet(u"DefinedSize", &Field::DefinedSize)),
          InMemory(PropertyGet(u"Attributes", &Field::Attributes)),
          InMemory(PropertyGet(u"OriginalValue", &Field::OriginalValue)),
      }};
  static const automation::ClassInfo kClass{
      u"Field", "{cb8d1317-1ba6-48b6-96f9-6e9546a19d0a}", u"", {&kInterface}, nullptr};
  return kClass;
}

}  // namespace data
