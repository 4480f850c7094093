#include "Common/adoUtils.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Common/Kestrum.h"
#include "Common/internal/Text.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Field.h"
#include "data/Fields.h"
#include "data/Recordset.h"

namespace kestrum {

using automation::ObjectRef;

namespace {

// Once per thread, shared by every adoUtils object on it.
automation::PerThread<std::u16string> data_source_name;

std::u16string& ThreadDataSourceName() { return data_source_name.get(); }

// The recordset behind a caller's reference; raises for Nothing and for an
// object of another kind, as a member call on them would.
data::Recordset& RecordsetOf(const ObjectRef& ref) {
  if (!ref) throw automation::Error(automation::kObjectVariableNotSet);
  auto* recordset = dynamic_cast<data::Recordset*>(ref.get());
  if (recordset == nullptr) throw automation::Error(automation::kTypeMismatch);
  return *recordset;
}

// Opens the caller's connection object on the thread's data source name.
void OpenOnThreadSource(data::Connection& connection) {
  connection.Open(ThreadDataSourceName(), u"", u"", data::adOptionUnspecified);
}

// The failure routes close their own connection if it got open; a failure
// to close must not replace the error being reported.
void CloseIfOpen(const std::shared_ptr<data::Connection>& connection) noexcept {
  try {
    if (connection && connection->State() == data::adStateOpen) connection->Close();
  } catch (const std::exception&) {
  }
}

automation::Variant AsVariant(const std::shared_ptr<data::Connection>& connection) {
  return automation::Variant(ObjectRef(connection));
}

// Opens `connection` (set up by the caller) on the thread's data source
// name, prepares the caller's recordset, opens `source` on it over that
// connection and detaches it, its rows held client-side. False on any
// failure, with the connection closed if it got open; the recordset stays
// as the failing step left it.
bool OpenDetached(const std::shared_ptr<data::Connection>& connection, const ObjectRef& target,
                  const std::u16string& source, int32_t cursor_type, int32_t lock_type,
                  const std::function<void(data::Recordset&)>& prepare) {
  try {
    OpenOnThreadSource(*connection);
    data::Recordset& rs = RecordsetOf(target);
    prepare(rs);
    rs.Open(automation::Variant(source), AsVariant(connection), cursor_type, lock_type,
            data::adOptionUnspecified);
    rs.SetActiveConnection(automation::Variant::Nothing());
    connection->Close();
    return true;
  } catch (const std::exception&) {
    CloseIfOpen(connection);
    return false;
  }
}

// One "{SELECT …}" part of a SHAPE command: the placeholders are replaced in
// the order given, so a value holding a later placeholder's text has that
// text replaced too.
std::u16string FillPart(
    std::u16string text,
    std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> placeholders) {
  for (const auto& [placeholder, value] : placeholders)
    text = internal::ReplaceAll(text, placeholder, value);
  return text;
}

automation::ParamInfo RecordsetRef(std::u16string name) {
  return automation::Ref(std::move(name), automation::Obj(u"Recordset"));
}

}  // namespace

adoUtils::adoUtils() : utils_(std::make_shared<Utils>()) {}

const std::u16string& adoUtils::DataSourceName() { return ThreadDataSourceName(); }

bool adoUtils::ConnectDSN(const std::u16string& DSN) {
  ThreadDataSourceName() = DSN;
  return true;
}

bool adoUtils::GetRS(ObjectRef& RS, const std::u16string& SQL, const int32_t& LockType) {
  // Unspecified cursor and lock types in Open keep the properties set here.
  return OpenDetached(data::Connection::Create(), RS, SQL, data::adOpenUnspecified,
                      data::adLockUnspecified, [&](data::Recordset& rs) {
                        rs.SetCursorLocation(data::adUseClient);
                        rs.SetCursorType(data::adOpenStatic);
                        rs.SetLockType(LockType);
                      });
}

std::u16string adoUtils::PutRS(ObjectRef& RS) {
  std::shared_ptr<data::Connection> connection;
  data::Recordset* attached = nullptr;
  auto failure = [&](int32_t number, const std::u16string& description) {
    // The caller gets the recordset back disconnected, its pending change
    // kept, rather than tied to a connection we are about to close.
    if (attached != nullptr) {
      try {
        attached->SetActiveConnection(automation::Variant::Nothing());
      } catch (const std::exception&) {
      }
    }
    CloseIfOpen(connection);
    return automation::FromUtf8(std::to_string(number)) + u"-" + description;
  };
  try {
    if (!RS) return u"RecordSet is not an object";
    data::Recordset& rs = RecordsetOf(RS);
    if (rs.State() == data::adStateClosed) return u"RecordSet is closed";
    if (EmptyRS(RS)) return u"RecordSet is empty";
    if (rs.LockType() == data::adLockReadOnly) return u"RecordSet is Read Only";
    connection = data::Connection::Create();
    OpenOnThreadSource(*connection);
    rs.SetActiveConnection(AsVariant(connection));
    attached = &rs;
    rs.Update();
    rs.SetActiveConnection(automation::Variant::Nothing());
    attached = nullptr;
    connection->Close();
    return u"Record Updated";
  } catch (const automation::Error& e) {
    return failure(e.number(), e.description());
  } catch (const std::bad_alloc&) {
    return failure(automation::kOutOfMemory,
                   automation::Error::StandardDescription(automation::kOutOfMemory));
  } catch (const std::exception& e) {
    return failure(automation::kInternalError, automation::FromUtf8(e.what()));
  }
}

// The table names, columns, conditions and sort expressions are the caller's
// own SQL and go into the command exactly as given: running the caller's
// query is what this member is for.
bool adoUtils::Datashape(ObjectRef& rsParent, const std::u16string& tblParent,
                         const std::u16string& tblChild, const std::u16string& fldParent,
                         const std::u16string& fldChild, std::u16string& ordParent,
                         std::u16string& ordChild, std::u16string& WhereParent,
                         std::u16string& WhereChild, std::u16string& ParentFields,
                         std::u16string& ChildFields) {
  const auto connection = data::Connection::Create();
  std::u16string command;
  try {
    // The caller's variables keep these rewrites, whatever happens next.
    ParentFields = internal::ReplaceAll(ParentFields, u"|", u", ");
    ChildFields = internal::ReplaceAll(ChildFields, u"|", u", ");
    if (!WhereParent.empty()) WhereParent = u" WHERE " + WhereParent;
    if (!WhereChild.empty()) WhereChild = u" WHERE " + WhereChild;
    if (!ordParent.empty()) ordParent = u" ORDER By " + ordParent;
    if (!ordChild.empty()) ordChild = u" ORDER By " + ordChild;

    const std::u16string parent = utils_->TrimSpaces(
        FillPart(u"{SELECT [@PARENTFIELDS] FROM [@PARENT] [@WHEREPARENT] [@ORDERPARENT]} ",
                 {{u"[@PARENTFIELDS]", ParentFields},
                  {u"[@PARENT]", tblParent},
                  {u"[@WHEREPARENT]", WhereParent},
                  {u"[@ORDERPARENT]", ordParent}}));
    const std::u16string child = utils_->TrimSpaces(
        FillPart(u"{SELECT [@CHILDFIELDS] FROM [@CHILD] [@WHERECHILD] [@ORDERCHILD]} ",
                 {{u"[@CHILDFIELDS]", ChildFields},
                  {u"[@CHILD]", tblChild},
                  {u"[@WHERECHILD]", WhereChild},
                  {u"[@ORDERCHILD]", ordChild}}));
    command = u"SHAPE " + parent + u"\r\nAPPEND (" + child + u" RELATE " + fldParent + u" TO " +
              fldChild + u") AS ChildItems";
    connection->SetCursorLocation(data::adUseServer);
    connection->SetProvider(u"MSDataShape");
  } catch (const std::exception&) {
    return false;  // a part too long for TrimSpaces; nothing is open yet
  }
  return OpenDetached(connection, rsParent, command, data::adOpenStatic, data::adLockReadOnly,
                      [](data::Recordset&) {});
}

bool adoUtils::EmptyRS(ObjectRef& adoRS) {
  if (!adoRS) return true;
  try {
    data::Recordset& rs = RecordsetOf(adoRS);
    const bool bof = rs.Bof();
    const bool eof = rs.Eof();
    return bof && eof;
  } catch (const std::exception&) {
    return true;  // nothing readable, a closed recordset included
  }
}

ObjectRef adoUtils::Clone(ObjectRef& objRecordset, int32_t LockType) {
  data::Recordset& source = RecordsetOf(objRecordset);
  // A closed source has no field list to copy; say so rather than fail later
  // on an empty copy.
  if (source.State() == data::adStateClosed)
    data::Raise(data::kObjectClosed, u"Clone needs an open recordset; the source is closed");

  auto copy = data::Recordset::Create();
  copy->SetCursorLocation(data::adUseClient);
  copy->SetLockType(LockType);
  const std::shared_ptr<data::Fields> source_fields = source.Fields();
  const std::shared_ptr<data::Fields> copy_fields = copy->Fields();
  const int32_t count = source_fields->Count();
  std::vector<std::shared_ptr<data::Field>> from, to;
  from.reserve(count);
  for (int32_t i = 0; i < count; ++i) {
    from.push_back(source_fields->Item(automation::Variant(i)));
    copy_fields->Append(from.back()->Name(), from.back()->Type(), from.back()->DefinedSize(),
                        from.back()->Attributes());
  }
  copy->Open();
  for (int32_t i = 0; i < count; ++i) to.push_back(copy_fields->Item(automation::Variant(i)));

  if (source.RecordCount() != 0) {
    source.MoveFirst();
    while (!source.Eof()) {
      // Each AddNew confirms the row before it; the last stays pending.
      copy->AddNew();
      for (int32_t i = 0; i < count; ++i) to[i]->SetValue(from[i]->Value());
      source.MoveNext();
    }
  }
  return copy;
}

const automation::ClassInfo& adoUtils::Class() {
  using automation::In;
  using automation::Method;
  using automation::Opt;
  using automation::OptRef;
  static const automation::InterfaceInfo kInterface{
      u"_adoUtils",
      kAdoUtilsInterfaceId,
      {1, 1},
      {Method(u"ConnectDSN", &adoUtilsInterface::ConnectDSN, {In(u"DSN")}),
       Method(u"GetRS", &adoUtilsInterface::GetRS,
              {RecordsetRef(u"RS"), In(u"SQL"), OptRef(u"LockType", Variant(1))}),
       Method(u"PutRS", &adoUtilsInterface::PutRS, {RecordsetRef(u"RS")}),
       Method(
           u"Datashape", &adoUtilsInterface::Datashape,
           {RecordsetRef(u"rsParent"), In(u"tblParent"), In(u"tblChild"), In(u"fldParent"),
            In(u"fldChild"), OptRef(u"ordParent", Variant(u"")), OptRef(u"ordChild", Variant(u"")),
            OptRef(u"WhereParent", Variant(u"")), OptRef(u"WhereChild", Variant(u"")),
            OptRef(u"ParentFields", Variant(u"*")), OptRef(u"ChildFields", Variant(u"*"))}),
       Method(u"EmptyRS", &adoUtilsInterface::EmptyRS, {RecordsetRef(u"adoRS")}),
       Method(u"Clone", &adoUtilsInterface::Clone, automation::Obj(u"Recordset"),
              {RecordsetRef(u"objRecordset"), Opt(u"LockType", Variant(4))})}};
  static const automation::ClassInfo kClass{
      u"adoUtils", kAdoUtilsClassId, u"Kestrum.adoUtils", {&kInterface}, [] {
        return automation::ObjectRef(std::make_shared<adoUtils>());
      }};
  return kClass;
}

}  // namespace kestrum
