/*
 * Exercises recordsets from opening to closing: queries, inserts, navigation, edits, errors and
 * rows held with no database at all. The parameterized tests run against each engine, the money
 * test needs PostgreSQL, and the free-standing ones use no connection. In the database tests, db()
 * prepares or inspects the data directly while the recordset works through dsn(), so what one path
 * writes the other confirms. RaisedNumber turns a raised error into its number, which lets a
 * refusal be compared like any other result.
 */
#include "data/Recordset.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <thread>

#include "automation/conversion/Convert.h"
#include "automation/testing/TestDates.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Date.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"
#include "data/Connection.h"
#include "data/ConnectionPool.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Field.h"
#include "data/Fields.h"
#include "data/StatementTrace.h"
#include "data/testing/ChildProcess.h"
#include "data/testing/RecordsetHelpers.h"
#include "data/testing/TestDatabase.h"

namespace data {
namespace {

using automation::testing::At;
using automation::testing::RaisedNumber;

using automation::Date;
using automation::Variant;
using automation::VarType;
using testing::Assign;
using testing::DataEngineTest;
using testing::InsertRecordset;
using testing::Query;
using testing::Value;

// The test parameter is the database engine, so expectations here have to hold for both engines
// unless a test asks GetParam().
class RecordsetTest : public DataEngineTest {
 protected:
  void SeedCustomers() {
    db().Exec(
        "INSERT INTO Customers (CustomerID, Email, Retired) VALUES (1, 'ann@example.com', 0);"
        "INSERT INTO Customers (CustomerID, Email, Retired) VALUES (2, 'bob@example.com', 1);"
        "INSERT INTO Customers (CustomerID, Email, Retired) VALUES (3, 'o''brien@example.com', 0)");
  }
};

// The rows have to be held by the recordset itself: its connection is already detached when Query
// returns, yet reading, moving and rewinding must still work.
TEST_P(RecordsetTest, DisconnectedClientResultStaysReadable) {
  SeedCustomers();
  auto rs = Query(dsn(), u"SELECT * FROM Customers ORDER BY CustomerID");
  EXPECT_TRUE(rs->ActiveConnection().IsNothing());
  EXPECT_EQ(rs->State(), adStateOpen);
  EXPECT_EQ(rs->CursorLocation(), adUseClient);
  EXPECT_EQ(rs->CursorType(), adOpenKeyset);
  EXPECT_EQ(rs->LockType(), adLockReadOnly);
  EXPECT_EQ(rs->RecordCount(), 3);
  EXPECT_GE(ConnectionPool::Instance().IdleCount(), 1u);  // its connection went back
  std::vector<std::u16string> emails;
  // The column is asked for as EMAIL although the statement's table names it Email, so this also
  // shows that field lookup ignores case.
  for (; !rs->Eof(); rs->MoveNext()) emails.push_back(automation::ToString(Value(*rs, u"EMAIL")));
  EXPECT_EQ(emails, (std::vector<std::u16string>{u"ann@example.com", u"bob@example.com",
                                                 u"o'brien@example.com"}));
  // The loop left the cursor past the last row; going back to the start must not need the
  // connection again.
  rs->MoveFirst();
  EXPECT_EQ(automation::ToLong(Value(*rs, int32_t{0})), 1);
  rs->Close();
  EXPECT_EQ(rs->State(), adStateClosed);
}

// Two rows go in under each name so that the generated keys can be compared with each other as
// well as read.
TEST_P(RecordsetTest, InsertThroughTableOrViewReadsBackTheGeneratedKey) {
  for (const char16_t* table : {u"Orders", u"OrderList"}) {
    SCOPED_TRACE(automation::ToUtf8(table));
    std::vector<int32_t> keys;
    for (int i = 0; i < 2; ++i) {
      auto rs = InsertRecordset(dsn(), table);
      Assign(*rs, u"Name", u"Lamp");
      Assign(*rs, u"CustomerID", int32_t{7});
      Assign(*rs, u"Price", 12.5);
      Assign(*rs, u"Placed", At(2026, 12, 29, 9, 30));
      // The key is Null until Update, because the database generates it; afterwards the same field
      // of the same row holds it.
      EXPECT_TRUE(Value(*rs, u"OrderID").IsNull());
      rs->Update();
      Variant key = Value(*rs, u"OrderID");
      // ASSERT ends the test here, so a missing key is reported as such rather than through a
      // failing conversion on the next line.
      ASSERT_EQ(key.type(), VarType::Long);
      keys.push_back(automation::ToLong(key));
      EXPECT_EQ(automation::ToLong(Value(*rs, u"Quantity")), 1);  // the database's default
    }
    EXPECT_LT(keys[0], keys[1]);
    // The row is looked up in Orders even when it went in through OrderList, which shows that both
    // names reach the same rows.
    auto back = Query(
        dsn(), u"SELECT * FROM Orders  WHERE OrderID=" + automation::ToString(Variant(keys[1])));
    ASSERT_EQ(back->RecordCount(), 1);
    EXPECT_EQ(automation::ToString(Value(*back, u"Name")), u"Lamp");
    // Note was never assigned, and it reads as an empty string, not as Null.
    EXPECT_EQ(automation::ToString(Value(*back, u"note")), u"");
    EXPECT_EQ(Value(*back, u"Placed").get_if<Date>()->days, At(2026, 12, 29, 9, 30).days);
  }
}

TEST_P(RecordsetTest, InsertWritesBooleansAndReadsBackTheKey) {
  // Recording starts before the recordset is opened, so a query sent by opening it would be
  // counted too.
  StatementRecorder trace;
  auto rs = InsertRecordset(dsn(), u"Payments");
  Assign(*rs, u"OrderID", int32_t{3});
  Assign(*rs, u"CustomerID", int32_t{4});
  Assign(*rs, u"TimeStamp", At(2026, 12, 22, 10, 0, 5));
  Assign(*rs, u"Amount", 25.5);
  Assign(*rs, u"Confirmed", false);
  Assign(*rs, u"Refunded", false);
  rs->Update();
  // The key must come back without a second statement, since the count below allows only the
  // INSERT. The queries made through db() do not enter that count.
  int32_t payment = automation::ToLong(Value(*rs, u"PaymentID"));
  EXPECT_EQ(std::to_string(payment), db().QueryText("SELECT max(PaymentID) FROM Payments"));
  EXPECT_EQ(db().QueryText("SELECT Confirmed FROM Payments"), "0");
  // Adding a row sends the INSERT and nothing else (no table scan).
  ASSERT_EQ(trace.statements().size(), 1u);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the text begins with INSERT INTO; anything else gives npos.
  EXPECT_EQ(trace.statements()[0].rfind(u"INSERT INTO ", 0), 0u)
      << automation::ToUtf8(trace.statements()[0]);
}

// An empty result is still open: it knows its columns and its count, but reading a value or
// stepping either way raises.
TEST_P(RecordsetTest, EmptyResultHasBofAndEofAndNoCurrentRow) {
  auto rs = Query(dsn(), u"SELECT * FROM Customers WHERE CustomerID=-1");
  EXPECT_TRUE(rs->Bof());
  EXPECT_TRUE(rs->Eof());
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_EQ(rs->Fields()->Count(), 3);
  // Email is a column of this result, so the error must speak of the missing row and not of a
  // missing field.
  EXPECT_EQ(RaisedNumber([&] { Value(*rs, u"Email"); }), kNoCurrentRow);
  EXPECT_EQ(RaisedNumber([&] { rs->MoveNext(); }), kNoCurrentRow);
  EXPECT_EQ(RaisedNumber([&] { rs->MovePrevious(); }), kNoCurrentRow);
  rs->MoveFirst();  // allowed, still nowhere
  EXPECT_TRUE(rs->Eof());
}

// Bof and Eof are each one position outside the rows, and one step back inside returns to the
// nearest row.
TEST_P(RecordsetTest, MovesAcrossBothEnds) {
  SeedCustomers();
  auto rs = Query(dsn(), u"SELECT CustomerID FROM Customers ORDER BY CustomerID");
  EXPECT_FALSE(rs->Bof());
  rs->MoveLast();
  EXPECT_EQ(automation::ToLong(Value(*rs, int32_t{0})), 3);
  rs->MoveNext();
  EXPECT_TRUE(rs->Eof());
  EXPECT_FALSE(rs->Bof());  // moved past the last row: not an empty result
  // From Eof the first step back lands on the last row, so the three steps give 3, 2 and 1. The
  // fourth, further down, reaches Bof.
  rs->MovePrevious();
  rs->MovePrevious();
  rs->MovePrevious();
  EXPECT_EQ(automation::ToLong(Value(*rs, int32_t{0})), 1);
  rs->MovePrevious();
  EXPECT_TRUE(rs->Bof());
  EXPECT_FALSE(rs->Eof());
  rs->MoveNext();
  EXPECT_EQ(automation::ToLong(Value(*rs, int32_t{0})), 1);
}

TEST_P(RecordsetTest, ColumnTypesAndValuesConvertWithNullKept) {
  // A further column, nullable, as tables may carry.
  db().Exec(GetParam() == testing::TestEngine::SQLite
                ? "ALTER TABLE Orders ADD COLUMN Sold DATETIME"
                : "ALTER TABLE Orders ADD COLUMN Sold timestamp");
  // Sold and Note are left out on purpose: Sold must then read as Null, while Note reads as a
  // string.
  db().Exec(
      "INSERT INTO Orders (CustomerID, Name, Price, Quantity, Placed) "
      "VALUES (5, 'Vase', 19.75, 3, '2026-12-22 08:15:30')");
  auto rs = Query(dsn(), u"SELECT * FROM Orders");
  // type describes the column and value_type the value in this row. They part for Sold, which
  // stays adDate although its value is Null.
  struct Case {
    const char16_t* field;
    int32_t type;
    VarType value_type;
  } cases[] = {
      {u"OrderID", adInteger, VarType::Long}, {u"Name", adVarWChar, VarType::String},
      {u"Price", adDouble, VarType::Double},  {u"Quantity", adSmallInt, VarType::Integer},
      {u"Placed", adDate, VarType::Date},     {u"Sold", adDate, VarType::Null},
      {u"Note", adVarWChar, VarType::String},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(automation::ToUtf8(c.field));
    auto field = rs->Fields()->Item(c.field);
    EXPECT_EQ(field->Type(), c.type);
    EXPECT_EQ(field->Value().type(), c.value_type);
    // Case is ignored because engines differ in the name they report; PostgreSQL folds unquoted
    // names to lower case.
    EXPECT_TRUE(automation::EqualsIgnoreCaseAscii(field->Name(), c.field));
  }
  EXPECT_EQ(rs->Fields()->Item(u"Name")->DefinedSize(), 100);
  // Attributes: the key, a NOT NULL column and a nullable one.
  EXPECT_EQ(rs->Fields()->Item(u"OrderID")->Attributes() & (adFldKeyColumn | adFldIsNullable),
            adFldKeyColumn);
  // The mask keeps just the two bits in question: the updatable bit must be set and the nullable
  // bit clear, whatever other attributes the column has.
  EXPECT_EQ(rs->Fields()->Item(u"Name")->Attributes() & (adFldUpdatable | adFldIsNullable),
            adFldUpdatable);
  EXPECT_NE(rs->Fields()->Item(u"Sold")->Attributes() & adFldIsNullable, 0);
  EXPECT_EQ(rs->Fields()->Item(u"OrderID")->DefinedSize(), 4);
  EXPECT_EQ(Value(*rs, u"Placed").get_if<Date>()->days, At(2026, 12, 22, 8, 15, 30).days);
  // 19.75 has an exact binary form, so comparing doubles for equality is sound here.
  EXPECT_EQ(*Value(*rs, u"Price").get_if<double>(), 19.75);
  EXPECT_EQ(automation::ToInteger(Value(*rs, u"Quantity")), 3);
}

// The same statement text, with 1 for a boolean in both SET and WHERE, must run on either engine
// and read back as real booleans.
TEST_P(RecordsetTest, BooleanColumnsTakeTheLiteralsOneAndZero) {
  SeedCustomers();
  db().Exec(
      "INSERT INTO Payments (OrderID, CustomerID, TimeStamp, Amount) VALUES (9, 1, '2026-12-22 "
      "10:00:00', 5)");
  auto connection = Connection::Create();
  connection->Open(dsn());
  // Starts at a number no update count can be, so an Execute that leaves it untouched cannot pass
  // for one changed row.
  int32_t affected = -5;
  connection->Execute(u"UPDATE Payments SET Confirmed=1 WHERE OrderID=9", &affected);
  EXPECT_EQ(affected, 1);
  auto payments = Query(dsn(), u"SELECT * FROM Payments  WHERE OrderID=9 and Confirmed=1");
  ASSERT_EQ(payments->RecordCount(), 1);
  EXPECT_EQ(payments->Fields()->Item(u"Confirmed")->Type(), adBoolean);
  EXPECT_TRUE(automation::SameValue(Value(*payments, u"Confirmed"), Variant(true)));
  EXPECT_TRUE(automation::SameValue(Value(*payments, u"Refunded"), Variant(false)));
  auto retired = Query(dsn(), u"SELECT * FROM Customers WHERE Retired=1");
  ASSERT_EQ(retired->RecordCount(), 1);
  EXPECT_EQ(automation::ToLong(Value(*retired, u"CustomerID")), 2);
  // As a number, a true boolean counts as -1 in Automation, so it equals the Integer -1 and not 1.
  EXPECT_EQ(automation::Compare(Value(*retired, u"Retired"), Variant(int16_t{-1})),
            automation::Comparison::Equal);
}

// The cases share rs, closed and unopened and run in the order listed, so each refused call must
// leave its object as it was for the next one.
TEST_P(RecordsetTest, FailuresRaiseNumberedErrors) {
  SeedCustomers();
  // Has three columns, at positions 0 to 2, which makes position 3 the first one past the end.
  auto rs = Query(dsn(), u"SELECT * FROM Customers");
  // Is never successfully opened in this test; several cases need it to stay closed.
  auto closed = Recordset::Create();
  auto unopened = Connection::Create();
  // The functions capture the objects above by reference and run only in the loop below, so those
  // objects must outlive this table.
  struct Case {
    const char* what;
    std::function<void()> fn;
    int32_t number;
  } cases[] = {
      {"bad syntax", [&] { Query(dsn(), u"SELEC * FROM Customers"); }, kStatementFailed},
      {"missing table", [&] { Query(dsn(), u"SELECT * FROM NoSuchTable"); }, kStatementFailed},
      {"missing field", [&] { Value(*rs, u"NoSuchField"); }, kFieldNotFound},
      {"position past the end", [&] { Value(*rs, int32_t{3}); }, kFieldNotFound},
      {"negative position", [&] { Value(*rs, int32_t{-1}); }, kFieldNotFound},
      {"read-only assignment", [&] { Assign(*rs, u"Email", u"x"); }, kNotUpdatable},
      {"read-only AddNew", [&] { rs->AddNew(); }, kNotUpdatable},
      {"open twice", [&] { rs->Open(Variant(u"SELECT 1")); }, kObjectOpen},
      {"BOF of a closed recordset", [&] { closed->Bof(); }, kObjectClosed},
      {"open without connection", [&] { closed->Open(Variant(u"SELECT 1")); }, kObjectClosed},
      {"unopened connection",
       [&] { closed->SetActiveConnection(Variant(automation::ObjectRef(unopened))); },
       kObjectClosed},
      {"bad lock type", [&] { closed->SetLockType(9); }, kBadArgument},
      {"constraint", [&] { Query(dsn(), u"INSERT INTO Customers (CustomerID) VALUES (1)"); },
       kStatementFailed},
      {"two statements", [&] { Query(dsn(), u"SELECT 1; SELECT 2"); }, kStatementFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RaisedNumber(c.fn), c.number);
  }
  try {
    Query(dsn(), u"SELECT * FROM NoSuchTable");
    ADD_FAILURE() << "no error for a missing table";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number(), kStatementFailed);
    std::string text = automation::ToUtf8(e.description());
    // The engine's name is looked for before the text is lowered, because it is matched in its own
    // case.
    EXPECT_NE(text.find(testing::EngineName(GetParam())), std::string::npos) << text;
    // Lowered because PostgreSQL reports the folded name and SQLite the name as written. The cast
    // to unsigned char matters: tolower is undefined for negative values, which bytes of UTF-8
    // text can be.
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(text.find("nosuchtable"), std::string::npos) << text;
  }
}

// Open runs the DELETE, but with no rows to show the recordset stays closed, and its connection
// can still be taken away afterwards.
TEST_P(RecordsetTest, StatementsWithoutRowsRunAndLeaveTheRecordsetClosed) {
  SeedCustomers();
  auto rs = Recordset::Create();
  rs->SetActiveConnection(Variant(dsn()));
  rs->SetCursorLocation(adUseClient);
  rs->Open(Variant(u"DELETE FROM Customers WHERE CustomerID=2"));
  EXPECT_EQ(rs->State(), adStateClosed);
  rs->SetActiveConnection(Variant::Nothing());
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers"), "2");
}

// -1 means "not given" for the cursor type and lock type, so values set earlier survive, while
// real arguments replace them.
TEST_P(RecordsetTest, OpenArgumentsOfMinusOneKeepThePropertiesSetBefore) {
  SeedCustomers();
  auto connection = Connection::Create();
  connection->Open(dsn());
  auto rs = Recordset::Create();
  rs->SetCursorLocation(adUseClient);
  rs->SetCursorType(adOpenKeyset);
  rs->SetLockType(adLockBatchOptimistic);
  // The source is a bare table name, not a statement, and Source must give it back unchanged.
  rs->Open(Variant(u"Customers"), Variant(automation::ObjectRef(connection)), -1, -1, -1);
  EXPECT_EQ(rs->CursorType(), adOpenKeyset);
  EXPECT_EQ(rs->LockType(), adLockBatchOptimistic);
  EXPECT_EQ(rs->Source(), u"Customers");
  EXPECT_EQ(rs->RecordCount(), 3);
  rs->Close();
  // No connection is passed this time: the one from the first Open is still set after Close.
  rs->Open(Variant(u"SELECT * FROM Customers"), Variant::Missing(), adOpenStatic, adLockReadOnly);
  EXPECT_EQ(rs->CursorType(), adOpenStatic);
  EXPECT_EQ(rs->LockType(), adLockReadOnly);
}

// Update is never called here. Leaving the new row by MoveFirst has to save it, so the count is
// the three seeded rows plus this one.
TEST_P(RecordsetTest, ServerSideTableFetchesItsRowsWhenNavigated) {
  SeedCustomers();
  auto rs = InsertRecordset(dsn(), u"Customers");
  Assign(*rs, u"CustomerID", int32_t{10});
  Assign(*rs, u"Email", u"new@example.com");
  rs->MoveFirst();  // confirms the new row, then reads the table
  EXPECT_EQ(rs->RecordCount(), 4);
  EXPECT_EQ(db().QueryText("SELECT Email FROM Customers WHERE CustomerID=10"), "new@example.com");
}

TEST_P(RecordsetTest, ATableChangedByAnotherConnectionKeepsWorking) {
  SeedCustomers();
  for (int32_t id : {7, 8}) {
    // The table gains a column between two runs of one INSERT text, so the second run meets a
    // table of a different shape than the first.
    if (id == 8) db().Exec("ALTER TABLE Customers ADD COLUMN Phone VARCHAR(20)");
    auto rs = InsertRecordset(dsn(), u"Customers");  // the same INSERT text both times
    Assign(*rs, u"CustomerID", id);
    rs->Update();
    EXPECT_EQ(automation::ToLong(Value(*rs, u"CustomerID")), id);
  }
  auto rs = InsertRecordset(dsn(), u"Customers");
  Assign(*rs, u"CustomerID", int32_t{9});
  // Six is made of the three seeded rows, 7 and 8 from the loop, and the new row 9, for which
  // Update is called only further down.
  EXPECT_EQ(rs->RecordCount(), 6);  // fetched with the table's present columns
  EXPECT_EQ(rs->Fields()->Count(), 4);
  // Fetching the table for the count must not move the cursor off the new row.
  EXPECT_EQ(automation::ToLong(Value(*rs, u"CustomerID")), 9);
  rs->Update();
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers"), "6");
}

// A Field kept across a reopening is the column of its name; with no such
// column it says so. A closed recordset has no fields to look up.
TEST_P(RecordsetTest, FieldsKeptAcrossAReopenFindTheirColumnByName) {
  SeedCustomers();
  auto c = Connection::Create();
  c->Open(dsn());
  auto rs = Recordset::Create();
  rs->SetCursorLocation(adUseClient);
  rs->Open(Variant(u"SELECT CustomerID, Email, Retired FROM Customers ORDER BY CustomerID"),
           Variant(automation::ObjectRef(c)));
  auto email = rs->Fields()->Item(u"Email");
  auto retired = rs->Fields()->Item(u"Retired");
  rs->Close();
  // The Fields collection can still be obtained from a closed recordset; it is the lookup in it
  // that raises.
  EXPECT_EQ(RaisedNumber([&] { rs->Fields()->Item(u"Email"); }), kObjectClosed);
  EXPECT_EQ(RaisedNumber([&] { rs->Fields()->Item(int32_t{0}); }), kObjectClosed);
  EXPECT_EQ(RaisedNumber([&] { email->Value(); }), kObjectClosed);
  // Email moves from position 1 to position 0 in this result, so a field that remembered its
  // position would read the wrong column or none.
  rs->Open(Variant(u"SELECT Email FROM Customers ORDER BY CustomerID"));
  EXPECT_EQ(automation::ToString(email->Value()), u"ann@example.com");
  try {
    // Retired is not among the new columns, so the kept field must raise an error naming it, not
    // return an old value.
    retired->Value();
    ADD_FAILURE() << "read a field that is gone";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number(), kFieldNotFound);
    std::string text = automation::ToUtf8(e.description());
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(text.find("'retired'"), std::string::npos) << text;
  }
}

// The recordset hands out its own Field objects again; two columns of one
// name stay two fields across a reopening, and a field held alone keeps its
// recordset readable.
TEST_P(RecordsetTest, FieldsAreHandedOutAgainAndKeepTheirRecordsetAlive) {
  SeedCustomers();
  auto rs = Recordset::Create();
  rs->SetCursorLocation(adUseClient);
  rs->SetActiveConnection(Variant(dsn()));
  const std::u16string twice =
      u"SELECT CustomerID AS Id, Email AS Id FROM Customers ORDER BY CustomerID";
  rs->Open(Variant(twice));
  auto fields = rs->Fields();
  // Both columns are called Id. A lookup by name ignores case and gives the first, and the
  // pointers are equal because the same Field object is handed out.
  EXPECT_EQ(fields->Item(u"ID"), fields->Item(int32_t{0}));
  EXPECT_EQ(fields->Find(u"id"), fields->Item(int32_t{0}));
  // The alias replaced the column's own name, so Email is unknown here. Find answers that with
  // null instead of raising.
  EXPECT_EQ(fields->Find(u"Email"), nullptr);
  // The first round reads the original opening and the second the reopened one. The recordset is
  // open again when the loop ends, which the code after it needs.
  for (int round = 0; round < 2; ++round) {
    EXPECT_NE(fields->Item(int32_t{0}), fields->Item(int32_t{1}));
    EXPECT_EQ(automation::ToLong(fields->Item(int32_t{0})->Value()), 1);
    EXPECT_EQ(automation::ToString(fields->Item(int32_t{1})->Value()), u"ann@example.com");
    rs->Close();
    rs->Open(Variant(twice));
  }
  std::shared_ptr<Field> email = fields->Item(int32_t{1});
  // After both resets the test holds nothing but the one field, so the value can be read only if
  // the field keeps the recordset alive.
  fields.reset();
  rs.reset();
  EXPECT_EQ(automation::ToString(email->Value()), u"ann@example.com");
}

// PostgreSQL rows are decoded when first read. Whatever the order and the
// way they are read (a field; GetRows straight from the engine's result or
// from rows already read; some fields or all), and after their connection
// went back to the pool and changed the rows, or in a forked child, they
// read as they were fetched.
TEST_P(RecordsetTest, RowsReadLateByAnyPathReadAsFetched) {
  db().Exec(
      "INSERT INTO Orders (OrderID, CustomerID, Name, Note, Price, Quantity, Placed, Shipped) "
      "VALUES (1, 7, 'Lamp', 'n', 12.5, 2, '2026-12-22 08:15:30', NULL), "
      "(2, 8, 'Vase', '', 19.75, 3, '2026-12-23 09:00:00', '2026-12-24 10:00:05'), "
      "(3, 9, 'Tête-à-tête', 'x', -1.5, 1, '2026-12-25 11:30:00', NULL)");
  const Variant null(automation::Null);
  // Each row lists its values in the order SELECT * gives the columns, so an index here is also a
  // field position: 2 is Name and 7 is Shipped.
  const std::vector<std::vector<Variant>> fetched = {
      {int32_t{1}, int32_t{7}, u"Lamp", u"n", 12.5, int16_t{2}, At(2026, 12, 22, 8, 15, 30), null},
      {int32_t{2}, int32_t{8}, u"Vase", u"", 19.75, int16_t{3}, At(2026, 12, 23, 9, 0, 0),
       At(2026, 12, 24, 10, 0, 5)},
      {int32_t{3}, int32_t{9}, u"T\u00eate-\u00e0-t\u00eate", u"x", -1.5, int16_t{1},
       At(2026, 12, 25, 11, 30, 0), null},
  };
  auto rs = Query(dsn(), u"SELECT * FROM Orders ORDER BY OrderID");
  {
    auto other = Connection::Create();
    other->Open(dsn());  // the pooled connection the query used
    // Changes every row in the database after the fetch. If any row were read again from there,
    // its name would be "changed" and its Shipped date lost.
    other->Execute(u"UPDATE Orders SET Name='changed', Shipped=NULL");
  }
  // The row at the cursor against `fetched`, field by field.
  auto current_row_is = [&](size_t row) {
    for (size_t f = 0; f < fetched[row].size(); ++f)
      if (!automation::SameValue(Value(*rs, static_cast<int32_t>(f)), fetched[row][f]))
        return false;
    return true;
  };
  // A GetRows array (fields by rows) of `fields`, from row `first`.
  auto array_is = [&](const Variant& array, size_t first, const std::vector<size_t>& fields) {
    // Fields vary fastest: with all eight fields and first 0, the value of field f in row r sits
    // at r * 8 + f.
    const std::vector<Variant>& got = array.array()->elements();
    // The size is checked first so that the running index cannot leave the array. With first 1 and
    // eight fields, 8 * (3 - 1) = 16 elements are expected.
    if (got.size() != fields.size() * (fetched.size() - first)) return false;
    for (size_t r = first, at = 0; r < fetched.size(); ++r)
      for (size_t f : fields)
        if (!automation::SameValue(got[at++], fetched[r][f])) return false;
    return true;
  };
  const std::vector<size_t> all = {0, 1, 2, 3, 4, 5, 6, 7};
  // The bookmark makes this start at the first row wherever the cursor stands.
  auto get_rows = [&](const Variant& fields) {
    return rs->GetRows(adGetRowsRest, Variant(int32_t{adBookmarkFirst}), fields);
  };

  // Started before the parent reads any value, so the child has every row still unread. What it
  // reads and closes is its own copy, and the parent's rows stay unread for the steps below.
  testing::Child child([&](testing::Child::Channel&) -> std::string {
    for (size_t row = 0; row < fetched.size(); ++row, rs->MoveNext())
      if (!current_row_is(row)) return "row " + std::to_string(row) + " differs";
    rs->Close();
    return "as fetched";
  });
  EXPECT_EQ(child.Join(), "as fetched");

  rs->MoveLast();
  EXPECT_TRUE(current_row_is(2));
  EXPECT_TRUE(array_is(get_rows(Variant::Missing()), 0, all));  // two rows unread, one read
  // The array must follow the order asked for, not the table's, and the names match without regard
  // to case; hence 7 before 2 in the check.
  auto names = automation::SafeArray::FromVector({Variant(u"Shipped"), Variant(u"name")});
  EXPECT_TRUE(array_is(get_rows(Variant(std::move(names))), 0, {7, 2}));
  // An empty list is not the same as a missing one: it asks for no fields and yields no elements,
  // where a missing one yields all eight fields.
  EXPECT_TRUE(array_is(get_rows(Variant(automation::SafeArray::FromVector({}))), 0, {}));
  rs->MoveFirst();
  for (size_t row = 0; row < fetched.size(); ++row, rs->MoveNext())
    EXPECT_TRUE(current_row_is(row)) << "row " << row;
  EXPECT_TRUE(array_is(get_rows(Variant::Missing()), 0, all));  // every row read
  // With no start given, GetRows begins at the current row. The cursor is on the second row here,
  // so rows 1 and 2 of the expected table come back.
  rs->MoveFirst();
  rs->MoveNext();
  EXPECT_TRUE(array_is(rs->GetRows(adGetRowsRest, Variant::Missing(), Variant::Missing()), 1, all));
}

// A row not read yet is decoded before it changes: its original value and
// CancelUpdate give what was fetched, and a row added and dropped again
// leaves the unread rows before it intact.
TEST_P(RecordsetTest, RowsNotReadYetEditAndCancelAsFetched) {
  SeedCustomers();
  auto connection = Connection::Create();
  connection->Open(dsn());
  auto rs = Recordset::Create();
  rs->SetActiveConnection(Variant(automation::ObjectRef(connection)));
  rs->SetCursorLocation(adUseClient);
  rs->SetCursorType(adOpenKeyset);
  // Edits need an updatable lock type; the Query helper's recordsets are read-only and would
  // refuse them.
  rs->SetLockType(adLockOptimistic);
  rs->Open(Variant(u"SELECT * FROM Customers ORDER BY CustomerID"));
  // Comes before any row is read, so the added row stands behind three unread ones when it is
  // dropped.
  rs->AddNew();
  Assign(*rs, u"CustomerID", int32_t{9});
  rs->CancelUpdate();
  EXPECT_EQ(rs->RecordCount(), 3);
  rs->MoveFirst();
  rs->MoveNext();
  auto email = rs->Fields()->Item(u"Email");
  // The value is set without being read first, so the original has to be secured by the assignment
  // itself.
  email->SetValue(Variant(u"new@example.com"));
  EXPECT_EQ(automation::ToString(email->OriginalValue()), u"bob@example.com");
  rs->CancelUpdate();
  EXPECT_EQ(automation::ToString(email->Value()), u"bob@example.com");
  // The field object follows the cursor: from here on email means the third row's address.
  rs->MoveNext();
  email->SetValue(Variant(u"carol@example.com"));
  rs->Update();
  EXPECT_EQ(db().QueryText("SELECT Email FROM Customers WHERE CustomerID=3"), "carol@example.com");
  // Puts the three outcomes side by side: the first row never touched, the second changed and
  // cancelled, the third changed and saved.
  Variant rows = rs->GetRows(adGetRowsRest, Variant(int32_t{adBookmarkFirst}), Variant(u"Email"));
  const std::vector<Variant>& emails = rows.array()->elements();
  ASSERT_EQ(emails.size(), 3u);
  EXPECT_EQ(automation::ToString(emails[0]), u"ann@example.com");
  EXPECT_EQ(automation::ToString(emails[1]), u"bob@example.com");
  EXPECT_EQ(automation::ToString(emails[2]), u"carol@example.com");
}

// Without this the TEST_P cases would not run at all; it creates each of them once for every
// engine in BothEngines().
INSTANTIATE_TEST_SUITE_P(Engines, RecordsetTest, testing::BothEngines(), testing::EngineParamName);

// PostgreSQL money reads exactly, whatever its size, and as what it is under
// the server's lc_monetary; amounts beyond Currency overflow.
using PostgresMoneyTest = testing::PostgresTest;

TEST_F(PostgresMoneyTest, MoneyReadsAndWritesExactly) {
  testing::TestDatabase& db = this->db();
  db.Exec("CREATE TABLE Fees (FeeID serial PRIMARY KEY, Amount money)");
  std::u16string dsn = this->dsn();
  // scaled is the amount times 10000, so 0.01 is 100 and -0.5 is -5000. The 64-bit maximum,
  // 9223372036854775807, lies between the last two large amounts: .58 gives ...5800 and fits, .59
  // would give ...5900 and does not. Zero marks the amount that must overflow, so a real zero
  // cannot be added as a case.
  struct Case {
    const char* stored;
    int64_t scaled;
  } cases[] = {
      {"123456789012345.67", 1234567890123456700},
      {"876543210987654.33", 8765432109876543300},  // between Doubles a cent apart
      {"-912345678901234.57", -9123456789012345700},
      {"-1234.56", -12345600},
      {"0.01", 100},
      {"922337203685477.58", 9223372036854775800},
      {"-0.5", -5000},
      {"922337203685477.59", 0},  // beyond Currency
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The DELETE leaves one row per case, the one Value then reads. Going through numeric keeps
    // the literal free of the server's money format, whose separators depend on lc_monetary.
    db.Exec(std::string("DELETE FROM Fees; INSERT INTO Fees (Amount) VALUES ('") + c.stored +
            "'::numeric)");
    if (c.scaled == 0) {
      // Rows are decoded as they are read: the read raises, every time.
      auto rs = Query(dsn, u"SELECT * FROM Fees");
      // The second read shows that a failed one leaves neither a value nor an empty field behind.
      for (int read = 0; read < 2; ++read)
        EXPECT_EQ(RaisedNumber([&] { Value(*rs, u"Amount"); }), automation::kOverflow);
      EXPECT_EQ(
          RaisedNumber([&] { rs->GetRows(adGetRowsRest, Variant::Missing(), Variant::Missing()); }),
          automation::kOverflow);
      continue;
    }
    auto rs = Query(dsn, u"SELECT * FROM Fees");
    Variant v = Value(*rs, u"Amount");
    ASSERT_EQ(v.type(), VarType::Currency);
    EXPECT_EQ(v.get_if<automation::Currency>()->scaled(), c.scaled);
  }
  db.Exec("DELETE FROM Fees");
  auto rs = InsertRecordset(dsn, u"Fees");
  // Built from the scaled integer, so the amount never passes through a Double, which could lose
  // its cents.
  Assign(*rs, u"Amount", automation::Currency::FromScaled(-1234567890123456700));
  rs->Update();
  // Cast to numeric so that the text has no currency sign or grouping from the server's locale.
  EXPECT_EQ(db.QueryText("SELECT Amount::numeric FROM Fees"), "-123456789012345.67");
}

// Columns are described by Append before Open, which then needs neither a source nor a connection
// and starts with no rows.
TEST(FreeStandingRecordsetTest, AppendedFieldsOpenWithoutSourceAndTakeRows) {
  auto rs = Recordset::Create();
  rs->SetCursorLocation(adUseClient);
  rs->SetLockType(adLockBatchOptimistic);
  rs->Fields()->Append(u"ID", adInteger, 4, adFldFixed);
  rs->Fields()->Append(u"Name", adVarWChar, 50, adFldIsNullable);
  rs->Fields()->Append(u"When", adDate);
  rs->Open();
  EXPECT_TRUE(rs->Bof() && rs->Eof());
  for (int i = 1; i <= 3; ++i) {
    rs->AddNew();                                                   // confirms the previous row
    // Makes a one-character text from the digit, "1" to "3"; this works only for single digits.
    Assign(*rs, int32_t{0}, Variant(std::u16string(1, u'0' + i)));  // text converts to Long
    Assign(*rs, int32_t{1}, automation::Null);
  }
  EXPECT_EQ(rs->RecordCount(), 3);
  EXPECT_EQ(rs->LockType(), adLockBatchOptimistic);
  // Leaves the third row, which no AddNew has confirmed.
  rs->MoveFirst();
  EXPECT_TRUE(automation::SameValue(Value(*rs, u"ID"), Variant(int32_t{1})));
  EXPECT_TRUE(Value(*rs, u"Name").IsNull());
  // When was never assigned in any row, so an untouched column starts as Null.
  EXPECT_TRUE(Value(*rs, u"When").IsNull());
  auto f = rs->Fields()->Item(u"name");
  EXPECT_EQ(f->Type(), adVarWChar);
  EXPECT_EQ(f->DefinedSize(), 50);
  EXPECT_EQ(f->Attributes(), adFldIsNullable);
  EXPECT_EQ(RaisedNumber([&] { Assign(*rs, u"ID", u"abc"); }), automation::kTypeMismatch);
  // The set of columns is fixed while the recordset is open.
  EXPECT_EQ(RaisedNumber([&] { rs->Fields()->Append(u"Late", adInteger); }), kObjectOpen);

  auto bad = Recordset::Create();
  // The refused Append must add nothing, since the Open after it still has to fail for want of
  // fields.
  EXPECT_EQ(RaisedNumber([&] { bad->Fields()->Append(u"X", 999); }), kBadArgument);
  EXPECT_EQ(RaisedNumber([&] { bad->Open(); }), kBadArgument);  // no fields, no source
}

TEST(FreeStandingRecordsetTest, ObjectsRefuseCallsFromOtherThreads) {
  auto rs = Recordset::Create();
  rs->Fields()->Append(u"ID", adInteger);
  rs->Open();
  int32_t number = 0;
  // RaisedNumber runs inside the thread because an exception leaving a thread's function would end
  // the program. The immediate join makes number safe to read without a lock.
  std::thread([&] { number = RaisedNumber([&] { rs->Eof(); }); }).join();
  EXPECT_EQ(number, automation::kWrongThread);
  EXPECT_TRUE(rs->Eof());  // untouched on its own thread
}

}  // namespace
}  // namespace data
