// How Vendaro's classes build their statements and read what comes back: one
// builder for the statement shape every query shares (a base text, then
// " WHERE " and the condition, then " ORDER By " and the sort text), and
// typed access to the recordsets the gateway returns. Pure functions of their
// arguments; recordsets are used on their own thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "automation/hosting/Object.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"
#include "automation/values/Variant.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Field.h"
#include "data/Fields.h"
#include "data/Recordset.h"
#include "data/SqlText.h"

namespace vendaro::internal {

// `base`, then " WHERE " `where` unless it is empty, then " ORDER By "
// `order_by` unless that is empty; the pieces are joined as they are.
inline std::u16string SelectStatement(std::u16string_view base, std::u16string_view where,
                                      std::u16string_view order_by) {
  std::u16string sql(base);
  if (!where.empty()) sql.append(u" WHERE ").append(where);
  if (!order_by.empty()) sql.append(u" ORDER By ").append(order_by);
  return sql;
}

// The item query's base text and the condition that picks one item; the
// catalogue and acceptance send the same statement.
inline constexpr std::u16string_view kItemsQuery = u"SELECT * FROM AuctionItems ";
inline std::u16string ItemCondition(int32_t item_id) {
  return u"ItemID=" + data::PlainDecimal(item_id);
}

// The contact query's base text and the condition that picks one contact.
inline constexpr std::u16string_view kContactsQuery = u"select * FROM Contacts";
inline std::u16string ContactCondition(int32_t contact_id) {
  return u"ContactID=" + data::PlainDecimal(contact_id);
}
// The seller's contact row, found through the item's row (a join, not a
// subquery, so that both ids stay values a statement cache can bind).
inline constexpr std::u16string_view kSellerQuery =
    u"select Contacts.* FROM Contacts, AuctionItems";
inline std::u16string SellerCondition(int32_t item_id) {
  return u"AuctionItems.ItemID=" + data::PlainDecimal(item_id) +
         u" and Contacts.ContactID=AuctionItems.ContactID";
}

// The recordset an object reference holds; raises kObjectRequired (424) for
// Nothing or another kind of object.
inline std::shared_ptr<data::Recordset> AsRecordset(const automation::ObjectRef& object) {
  auto recordset = std::dynamic_pointer_cast<data::Recordset>(object);
  if (!recordset)
    throw automation::Error(automation::kObjectRequired,
                            object ? u"A Recordset object is required" : u"Object required");
  return recordset;
}

// The connection an object reference holds; raises kObjectRequired (424)
// for Nothing or another kind of object.
inline std::shared_ptr<data::Connection> AsConnection(const automation::ObjectRef& object) {
  auto connection = std::dynamic_pointer_cast<data::Connection>(object);
  if (!connection) throw automation::Error(automation::kObjectRequired, u"Object required");
  return connection;
}

// A recordset on `table`, opened for adding one row through `connection` (a
// Connection or a data source text), with that row added.
inline std::shared_ptr<data::Recordset> InsertRecordset(automation::Variant connection,
                                                        std::u16string table) {
  auto rs = data::Recordset::Create();
  rs->SetActiveConnection(std::move(connection));
  rs->SetCursorType(data::adOpenKeyset);
  rs->SetLockType(data::adLockOptimistic);
  rs->SetSource(std::move(table));
  rs->Open(automation::Variant::Missing(), automation::Variant::Missing(), -1, -1, -1);
  rs->AddNew();
  return rs;
}

// Fields(name): the data layer raises for a name the recordset does not have.
inline std::shared_ptr<data::Field> FieldNamed(data::Recordset& recordset,
                                               std::u16string_view name) {
  std::shared_ptr<data::Fields> fields = recordset.Fields();
  if (std::shared_ptr<data::Field> field = fields->Find(name)) return field;
  return fields->Item(automation::Variant(std::u16string(name)));  // raises its own error
}

// Fields(name).Value at the current row (the data layer raises without one, or
// for a name the recordset does not have).
inline automation::Variant FieldValue(data::Recordset& recordset, std::u16string_view name) {
  return FieldNamed(recordset, name)->Value();
}

// The named column's value, or nothing when the recordset has no such column
// (a database laid before the column was added).
inline std::optional<automation::Variant> OptionalFieldValue(data::Recordset& recordset,
                                                             std::u16string_view name) {
  if (std::shared_ptr<data::Field> field = recordset.Fields()->Find(name)) return field->Value();
  return std::nullopt;
}

}  // namespace vendaro::internal
