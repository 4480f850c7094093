// The numeric constants of the data-access objects: object states, cursor
// locations, cursor types, lock types, command options, field data types and
// field attributes. The values are the usual automation ones, so that scripts
// written against other data-access layers pass the same numbers. Plain
// constants; usable from any thread.
#pragma once

#include <cstdint>

namespace data {

// Object states (Connection.State, Recordset.State).
inline constexpr int32_t adStateClosed = 0;
inline constexpr int32_t adStateOpen = 1;

// Cursor locations.
inline constexpr int32_t adUseServer = 2;
inline constexpr int32_t adUseClient = 3;

// Cursor types.
inline constexpr int32_t adOpenUnspecified = -1;
inline constexpr int32_t adOpenForwardOnly = 0;
inline constexpr int32_t adOpenKeyset = 1;
inline constexpr int32_t adOpenDynamic = 2;
inline constexpr int32_t adOpenStatic = 3;

// Lock types.
inline constexpr int32_t adLockUnspecified = -1;
inline constexpr int32_t adLockReadOnly = 1;
inline constexpr int32_t adLockPessimistic = 2;
inline constexpr int32_t adLockOptimistic = 3;
inline constexpr int32_t adLockBatchOptimistic = 4;

// Command options of Open and Execute.
// GetRows: all remaining rows; where to start.
inline constexpr int32_t adGetRowsRest = -1;
inline constexpr int32_t adBookmarkCurrent = 0;
inline constexpr int32_t adBookmarkFirst = 1;
inline constexpr int32_t adBookmarkLast = 2;

inline constexpr int32_t adOptionUnspecified = -1;
inline constexpr int32_t adCmdText = 1;
inline constexpr int32_t adCmdTable = 2;
inline constexpr int32_t adCmdUnknown = 8;
inline constexpr int32_t adCmdTableDirect = 512;

// Field data types (Field.Type, Fields.Append).
inline constexpr int32_t adEmpty = 0;
inline constexpr int32_t adSmallInt = 2;
inline constexpr int32_t adInteger = 3;
inline constexpr int32_t adSingle = 4;
inline constexpr int32_t adDouble = 5;
inline constexpr int32_t adCurrency = 6;
inline constexpr int32_t adDate = 7;
inline constexpr int32_t adBSTR = 8;
inline constexpr int32_t adBoolean = 11;
inline constexpr int32_t adVariant = 12;
inline constexpr int32_t adDecimal = 14;
inline constexpr int32_t adTinyInt = 16;
inline constexpr int32_t adUnsignedTinyInt = 17;
inline constexpr int32_t adBigInt = 20;
inline constexpr int32_t adBinary = 128;
inline constexpr int32_t adChar = 129;
inline constexpr int32_t adWChar = 130;
inline constexpr int32_t adNumeric = 131;
inline constexpr int32_t adDBDate = 133;
inline constexpr int32_t adDBTime = 134;
inline constexpr int32_t adDBTimeStamp = 135;
inline constexpr int32_t adChapter = 136;
inline constexpr int32_t adVarChar = 200;
inline constexpr int32_t adLongVarChar = 201;
inline constexpr int32_t adVarWChar = 202;
inline constexpr int32_t adLongVarWChar = 203;
inline constexpr int32_t adVarBinary = 204;
inline constexpr int32_t adLongVarBinary = 205;

// Field attributes (bit flags).
inline constexpr int32_t adFldUnspecified = -1;
inline constexpr int32_t adFldMayDefer = 0x2;
inline constexpr int32_t adFldUpdatable = 0x4;
inline constexpr int32_t adFldUnknownUpdatable = 0x8;
inline constexpr int32_t adFldFixed = 0x10;
inline constexpr int32_t adFldIsNullable = 0x20;
inline constexpr int32_t adFldMayBeNull = 0x40;
inline constexpr int32_t adFldLong = 0x80;
inline constexpr int32_t adFldRowID = 0x100;
inline constexpr int32_t adFldKeyColumn = 0x8000;

}  // namespace data
