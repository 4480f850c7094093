// Short forms for tests that drive recordsets the way the components do:
// a disconnected client-side query, an insert recordset on a table, field
// reads and writes by name. Used on one thread.
#pragma once

#include <memory>
#include <string>

#include "automation/values/Variant.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/Field.h"
#include "data/Fields.h"
#include "data/Recordset.h"

namespace data::testing {

inline automation::Variant Value(Recordset& rs, const automation::Variant& field) {
  return rs.Fields()->Item(field)->Value();
}

inline void Assign(Recordset& rs, const automation::Variant& field,
                   const automation::Variant& value) {
  rs.Fields()->Item(field)->SetValue(value);
}

// Opens `sql` client-side on a connection of its own and disconnects.
inline std::shared_ptr<Recordset> Query(const std::u16string& dsn, const std::u16string& sql,
                                        int32_t lock_type = adLockReadOnly) {
  auto rs = Recordset::Create();
  rs->SetActiveConnection(automation::Variant(dsn));
  rs->SetCursorLocation(adUseClient);
  rs->SetCursorType(adOpenKeyset);
  rs->SetLockType(lock_type);
  rs->Open(automation::Variant(sql));
  rs->SetActiveConnection(automation::Variant::Nothing());
  return rs;
}

// A keyset, optimistic recordset on `table` over a fresh connection, on a new row.
inline std::shared_ptr<Recordset> InsertRecordset(const std::u16string& dsn,
                                                  const std::u16string& table) {
  auto connection = Connection::Create();
  connection->Open(dsn);
  auto rs = Recordset::Create();
  rs->SetActiveConnection(automation::Variant(automation::ObjectRef(connection)));
  rs->SetCursorType(adOpenKeyset);
  rs->SetLockType(adLockOptimistic);
  rs->SetSource(table);
  rs->Open();
  rs->AddNew();
  return rs;
}

}  // namespace data::testing
