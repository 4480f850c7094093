// Fields is the collection of a recordset's columns: Item by name (ignoring
// case) or zero-based position, Count, and Append for free-standing
// recordsets before they are opened. It is a view of its recordset (it keeps
// the recordset alive; the recordset owns it) and lives on the recordset's
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "automation/hosting/Object.h"
#include "automation/values/Variant.h"

namespace data {

class Field;
class Recordset;

class Fields : public automation::Object {
 public:
  // Made by the recordset, which owns it.
  explicit Fields(Recordset& recordset);
  // The class's identity and member tables.
  static const automation::ClassInfo& Class();
  const automation::ClassInfo& class_info() const override { return Class(); }

  int32_t Count();
  // Raises kFieldNotFound.
  std::shared_ptr<Field> Item(const automation::Variant& index);
  // The field named `name` (ignoring case), or null when there is none;
  // raises as Item does on a closed recordset.
  std::shared_ptr<Field> Find(std::u16string_view name);
  // -1 for the size or the attributes means unspecified.
  void Append(const std::u16string& name, int32_t type, int32_t defined_size = -1,
              int32_t attributes = -1);

 private:
  Recordset& recordset_;
};

}  // namespace data
