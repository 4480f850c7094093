// The errors of the data-access layer: negative numbers, each with a fixed
// meaning, raised as automation::Error with the source "Data". Descriptions
// name what failed (a provider, a table, a column, the engine's own message)
// and never carry a password or a full data source text.
//
// Stateless; callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/values/Error.h"

namespace data {

// The data source text is empty, malformed, names an unknown provider or an
// unknown data source name.
inline constexpr int32_t kBadDataSource = -1;
// The database could not be reached or opened.
inline constexpr int32_t kCannotConnect = -2;
// The engine refused a statement (syntax, missing table or column, constraint,
// busy database).
inline constexpr int32_t kStatementFailed = -3;
// The operation needs an open object and it is closed.
inline constexpr int32_t kObjectClosed = -4;
// The operation needs a closed object and it is open.
inline constexpr int32_t kObjectOpen = -5;
// There is no current row (BOF or EOF is true).
inline constexpr int32_t kNoCurrentRow = -6;
// No field has the requested name or position.
inline constexpr int32_t kFieldNotFound = -7;
// Optimistic concurrency: the row changed or was deleted since it was read.
inline constexpr int32_t kRowChanged = -8;
// The recordset or field cannot be changed (read-only lock type, a column
// without a base table, a row without a primary key).
inline constexpr int32_t kNotUpdatable = -9;
// A SHAPE command outside the supported grammar.
inline constexpr int32_t kBadShapeCommand = -10;
// BeginTrans inside a transaction, or CommitTrans/RollbackTrans outside one.
inline constexpr int32_t kTransactionState = -11;
// An argument outside its allowed values (a cursor type, a data type code).
inline constexpr int32_t kBadArgument = -12;
// The connection to the server was lost; the physical connection is dropped.
inline constexpr int32_t kConnectionLost = -13;

// Raises Error(number, description, u"Data"), with the engine's own code for
// the failure when it reported one (automation::Error::engine_code).
[[noreturn]] void Raise(int32_t number, std::u16string description, std::string engine_code = {});

// 'name' in single quotes, as descriptions show names and texts.
std::u16string QuotedForMessage(std::u16string_view name);

}  // namespace data
