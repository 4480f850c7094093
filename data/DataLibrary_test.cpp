/*
 * Drives the data-access objects purely through late binding, reaching members by name as a script
 * would, once per engine the suite is instantiated for. One row is inserted directly, loaded into
 * a client-side recordset, and then read after the recordset is detached and the connection
 * closed. The later checks depend on that order, because they show the recordset still serving its
 * row with no connection behind it.
 */
#include <gtest/gtest.h>

#include "automation/conversion/Convert.h"
#include "automation/hosting/Dispatch.h"
#include "automation/hosting/Registry.h"
#include "automation/values/Unicode.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Recordset.h"
#include "data/testing/TestDatabase.h"

namespace data {
namespace {

using automation::MemberKind;
using automation::ObjectRef;
using automation::Variant;

class LateBoundTest : public testing::DataEngineTest {};

// What a script does: create both objects by name, fill a recordset through
// member names, read fields through default members, disconnect.
TEST_P(LateBoundTest, ScriptsCreateAndDriveTheObjectsByName) {
  // The single row inserted here is what makes RecordCount 1 below, and its Retired value of 1
  // must later convert to true.
  db().Exec("INSERT INTO Customers (CustomerID, Email, Retired) VALUES (4, 'dee@example.com', 1)");
  ObjectRef connection = automation::CreateObject(u"Data.Connection");
  ObjectRef rs = automation::CreateObject(u"Data.Recordset");
  ASSERT_TRUE(std::dynamic_pointer_cast<Recordset>(rs));
  automation::CallMember(*connection, u"Open", Variant(dsn()));
  EXPECT_EQ(automation::ToLong(automation::GetProperty(*connection, u"State")), adStateOpen);

  // The cursor location is set before Open so that the rows are held on the client and can outlive
  // the connection.
  std::vector<Variant> put{Variant(int32_t{adUseClient})};
  automation::Invoke(*rs, u"CursorLocation", MemberKind::PropertyPut, put);
  automation::CallMember(*rs, u"Open", Variant(u"SELECT * FROM Customers"), Variant(connection),
                         Variant(int32_t{adOpenStatic}), Variant(int32_t{adLockOptimistic}));
  // Nothing is an object reference, hence PropertyPutRef. Detaching precedes Close, so the
  // recordset no longer refers to the connection when it closes.
  std::vector<Variant> nothing{Variant::Nothing()};
  automation::Invoke(*rs, u"ActiveConnection", MemberKind::PropertyPutRef, nothing);
  automation::CallMember(*connection, u"Close");

  Variant fields = automation::GetProperty(*rs, u"Fields");
  std::vector<Variant> key{Variant(u"email")};
  // An empty member name invokes the default member, and the lower-case key must still find the
  // Email column.
  Variant field = automation::Invoke(**fields.object(), u"", MemberKind::PropertyGet, key);
  EXPECT_EQ(automation::ToString(automation::GetProperty(**field.object(), u"Value")),
            u"dee@example.com");
  // A field converts through its value.
  std::vector<Variant> retired_key{Variant(u"Retired")};
  Variant retired =
      automation::Invoke(**fields.object(), u"Item", MemberKind::PropertyGet, retired_key);
  EXPECT_TRUE(automation::ToBoolean(retired));
  EXPECT_EQ(automation::ToLong(automation::GetProperty(*rs, u"RecordCount")), 1);
  EXPECT_TRUE(automation::GetProperty(*rs, u"ActiveConnection").IsNothing());

  // The recordset's default member is its Fields: rs("Email") and
  // rs.Fields("Email") reach the field, rs.Fields alone the collection.
  for (const char16_t* member : {u"", u"Fields"}) {
    std::vector<Variant> email{Variant(u"EMAIL")};
    Variant f = automation::Invoke(*rs, member, MemberKind::PropertyGet, email);
    ASSERT_TRUE(f.IsObject());
    EXPECT_EQ(automation::ToString(f), u"dee@example.com");
  }
  EXPECT_EQ(automation::ToLong(automation::GetProperty(**fields.object(), u"Count")), 3);
  std::vector<Variant> bad{Variant(u"NoSuchField")};
  // Reaching ADD_FAILURE means the lookup returned instead of raising; the error number must also
  // survive the late-bound call.
  try {
    automation::Invoke(*rs, u"", MemberKind::PropertyGet, bad);
    ADD_FAILURE() << "found";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number(), kFieldNotFound);
  }
  try {
    automation::ToString(Variant(rs));  // a recordset has no value of its own
    ADD_FAILURE() << "converted";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number(), automation::kTypeMismatch);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, LateBoundTest, testing::BothEngines(), testing::EngineParamName);

}  // namespace
}  // namespace data
