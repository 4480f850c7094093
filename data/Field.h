// Field is one column of a recordset, seen at the recordset's current row:
// Value (read and written, with the automation conversions to the column's
// type; a Null column reads as Null), Name, Type, DefinedSize, Attributes.
// A chapter column (Type adChapter) holds a recordset of child rows. It keeps
// its recordset alive and lives on the recordset's thread. Kept across a
// reopening of the recordset, it is the column of the same name, or raises
// kFieldNotFound when there is none. The recordset owns its Field objects
// (one per column name asked for, reused across reopenings), so reading a
// field again allocates nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "automation/hosting/Object.h"
#include "automation/values/Variant.h"

namespace data {

namespace internal {
struct Column;
}  // namespace internal
class Recordset;

class Field : public automation::Object {
 public:
  // Made by the recordset, which owns it, for the column at `index` of
  // `columns` (its list at `generation`).
  Field(Recordset& recordset, std::shared_ptr<const std::vector<internal::Column>> columns,
        size_t index, uint64_t generation);
  // The class's identity and member tables.
  static const automation::ClassInfo& Class();
  const automation::ClassInfo& class_info() const override { return Class(); }

  // Raise kNoCurrentRow without a current row.
  automation::Variant Value();
  void SetValue(const automation::Variant& value);
  // The value as read from the database, before edits.
  automation::Variant OriginalValue();
  std::u16string Name();
  int32_t Type();
  int32_t DefinedSize();
  int32_t Attributes();

 private:
  friend class Recordset;
  // The column's position, looked up again by name after the recordset's
  // columns changed.
  size_t Index();
  // The name of the column as last found (kept by holding that list).
  const std::u16string& name() const;

  Recordset& recordset_;
  std::shared_ptr<const std::vector<internal::Column>> columns_;
  size_t index_;
  uint64_t generation_;
};

}  // namespace data
