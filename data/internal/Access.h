// The data layer's own way into the parts of Recordset, Connection and
// ConnectionPool that are not their public interface: the rows and columns
// behind Field and Fields, opening on a physical connection, the physical
// connection itself, and taking one from the pool and giving it back. Never installed; only data/
// (and in-tree benchmarks that measure the layer's own cost) include it. Each call keeps the thread
// rule of the object it reaches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/values/Variant.h"
#include "data/Connection.h"
#include "data/ConnectionPool.h"
#include "data/Recordset.h"
#include "data/internal/Provider.h"

namespace data::internal {

class RecordsetAccess {
 public:
  // Runs `command` on `connection` and opens on its rows; returns the count
  // of records affected (-1 for rows).
  static int64_t OpenOn(Recordset& rs, std::shared_ptr<Connection> connection,
                        const std::u16string& command, int32_t options,
                        std::span<const automation::Variant> params = {}) {
    return rs.OpenOn(std::move(connection), command, options, params);
  }
  // Opens on `rows`, or on the rows of `undecoded`.
  static void OpenWithRows(Recordset& rs, const Columns& columns, std::vector<Row> rows,
                           std::shared_ptr<const UndecodedRows> undecoded = nullptr) {
    rs.OpenWithRows(columns.Share(), std::move(rows), std::move(undecoded));
  }
  static size_t FieldCount(Recordset& rs) { return rs.FieldCount(); }
  static const Column& ColumnAt(Recordset& rs, size_t index) { return rs.ColumnAt(index); }
  static size_t FieldIndex(Recordset& rs, const automation::Variant& name_or_position) {
    return rs.FieldIndex(name_or_position);
  }
  // Nothing for a name the recordset has no field of (raises only as
  // FieldIndex does for a closed recordset).
  static std::optional<size_t> FindField(Recordset& rs, std::u16string_view name) {
    return rs.FindField(name);
  }
  // The recordset's Field object for the column at `index` (valid).
  static std::shared_ptr<Field> FieldAt(Recordset& rs, size_t index) { return rs.FieldAt(index); }
  static uint64_t Generation(const Recordset& rs) { return rs.generation_; }
  static std::shared_ptr<const std::vector<Column>> Columns(const Recordset& rs) {
    return rs.columns_;
  }
  static automation::Variant GetValue(Recordset& rs, size_t column) { return rs.GetValue(column); }
  static automation::Variant GetOriginalValue(Recordset& rs, size_t column) {
    return rs.GetOriginalValue(column);
  }
  static void SetValue(Recordset& rs, size_t column, const automation::Variant& value) {
    rs.SetValue(column, value);
  }
  static void AppendField(Recordset& rs, const std::u16string& name, int32_t type,
                          int32_t defined_size, int32_t attributes) {
    rs.AppendField(name, type, defined_size, attributes);
  }
};

class ConnectionAccess {
 public:
  // Raises kObjectClosed when the connection is not open.
  static PhysicalConnection& Physical(Connection& connection) { return connection.Physical(); }
  static bool IsShape(const Connection& connection) { return connection.shape_; }
};

class PoolAccess {
 public:
  static std::unique_ptr<PhysicalConnection> Acquire(const DataSource& source) {
    return ConnectionPool::Instance().Acquire(source);
  }
  static void Release(const std::string& key, std::unique_ptr<PhysicalConnection> connection) {
    ConnectionPool::Instance().Release(key, std::move(connection));
  }
};

}  // namespace data::internal
