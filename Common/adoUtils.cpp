#include "Common/adoUtils.h"

#include "Common/Kestrum.h"
#include "automation/Error.h"

namespace kestrum {

using automation::VarType;

namespace {

// Once per thread, shared by every adoUtils object on it.
automation::PerThread<std::u16string> data_source_name;

std::u16string& ThreadDataSourceName() { return data_source_name.get(); }

[[noreturn]] void NotYetAvailable(std::u16string_view member) {
  throw automation::Error(automation::kInvalidProcedureCall,
                          u"adoUtils." + std::u16string(member) +
                              u" is not available: the data-access layer is not built in",
                          u"Kestrum.adoUtils");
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

bool adoUtils::GetRS(automation::ObjectRef&, const std::u16string&, const int32_t&) {
  NotYetAvailable(u"GetRS");
}

std::u16string adoUtils::PutRS(automation::ObjectRef&) { NotYetAvailable(u"PutRS"); }

bool adoUtils::Datashape(automation::ObjectRef&, const std::u16string&, const std::u16string&,
                         const std::u16string&, const std::u16string&, std::u16string&,
                         std::u16string&, std::u16string&, std::u16string&, std::u16string&,
                         std::u16string&) {
  NotYetAvailable(u"Datashape");
}

bool adoUtils::EmptyRS(automation::ObjectRef&) { NotYetAvailable(u"EmptyRS"); }

automation::ObjectRef adoUtils::Clone(automation::ObjectRef&, int32_t) {
  NotYetAvailable(u"Clone");
}

const automation::InterfaceInfo& adoUtils::Interface() {
  using automation::In;
  using automation::Method;
  using automation::Opt;
  using automation::OptRef;
  static const automation::InterfaceInfo kInterface{
      u"_adoUtils",
      kAdoUtilsInterfaceId,
      {1, 1},
      {Method(u"ConnectDSN", &adoUtilsInterface::ConnectDSN, VarType::Boolean,
              {In(u"DSN", VarType::String)}),
       Method(u"GetRS", &adoUtilsInterface::GetRS, VarType::Boolean,
              {RecordsetRef(u"RS"), In(u"SQL", VarType::String),
               OptRef(u"LockType", VarType::Long, Variant(1))}),
       Method(u"PutRS", &adoUtilsInterface::PutRS, VarType::String, {RecordsetRef(u"RS")}),
       Method(
           u"Datashape", &adoUtilsInterface::Datashape, VarType::Boolean,
           {RecordsetRef(u"rsParent"), In(u"tblParent", VarType::String),
            In(u"tblChild", VarType::String), In(u"fldParent", VarType::String),
            In(u"fldChild", VarType::String), OptRef(u"ordParent", VarType::String, Variant(u"")),
            OptRef(u"ordChild", VarType::String, Variant(u"")),
            OptRef(u"WhereParent", VarType::String, Variant(u"")),
            OptRef(u"WhereChild", VarType::String, Variant(u"")),
            OptRef(u"ParentFields", VarType::String, Variant(u"*")),
            OptRef(u"ChildFields", VarType::String, Variant(u"*"))}),
       Method(u"EmptyRS", &adoUtilsInterface::EmptyRS, VarType::Boolean, {RecordsetRef(u"adoRS")}),
       Method(u"Clone", &adoUtilsInterface::Clone, automation::Obj(u"Recordset"),
              {RecordsetRef(u"objRecordset"), Opt(u"LockType", VarType::Long, Variant(4))})}};
  return kInterface;
}

const automation::ClassInfo& adoUtils::Class() {
  static const automation::ClassInfo kClass{
      u"adoUtils", kAdoUtilsClassId, u"Kestrum.adoUtils", {&Interface()}, [] {
        return automation::ObjectRef(std::make_shared<adoUtils>());
      }};
  return kClass;
}

}  // namespace kestrum
