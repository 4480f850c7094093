// adoUtils gives scripts short calls around the data-access objects (data/):
// remember the data source name (one per thread, shared by every adoUtils
// object on it), fill a recordset and hand it back disconnected, write its
// current record back, test it for rows, copy it, and run a parent/child
// shape query. No connection outlives a call. Each member reports failure its
// own way: GetRS and Datashape answer False, PutRS a message text, EmptyRS
// True; Clone raises.
//
// Recordset parameters are the caller's reference to the recordset object.
// Each object keeps a private Utils for Datashape and is used on the thread
// that created it.
#pragma once

#include <memory>
#include <string>

#include "Common/Utils.h"
#include "automation/hosting/MemberTable.h"
#include "automation/hosting/Object.h"
#include "automation/values/Variant.h"

namespace kestrum {

// _adoUtils, the early-bound interface, in slot order.
class adoUtilsInterface {
 public:
  virtual ~adoUtilsInterface() = default;

  virtual bool ConnectDSN(const std::u16string& DSN) = 0;
  virtual bool GetRS(automation::ObjectRef& RS, const std::u16string& SQL,
                     const int32_t& LockType) = 0;
  virtual std::u16string PutRS(automation::ObjectRef& RS) = 0;
  // The six optional texts are rewritten in place, as the caller sees them.
  virtual bool Datashape(automation::ObjectRef& rsParent, const std::u16string& tblParent,
                         const std::u16string& tblChild, const std::u16string& fldParent,
                         const std::u16string& fldChild, std::u16string& ordParent,
                         std::u16string& ordChild, std::u16string& WhereParent,
                         std::u16string& WhereChild, std::u16string& ParentFields,
                         std::u16string& ChildFields) = 0;
  virtual bool EmptyRS(automation::ObjectRef& adoRS) = 0;
  virtual automation::ObjectRef Clone(automation::ObjectRef& objRecordset, int32_t LockType) = 0;
};

class adoUtils : public automation::Object, public adoUtilsInterface {
 public:
  // The class's identity and member tables.
  static const automation::ClassInfo& Class();
  const automation::ClassInfo& class_info() const override { return Class(); }

  adoUtils();

  // The data source name of the calling thread ("" until ConnectDSN).
  static const std::u16string& DataSourceName();

  bool ConnectDSN(const std::u16string& DSN) override;
  bool GetRS(automation::ObjectRef& RS, const std::u16string& SQL,
             const int32_t& LockType) override;
  std::u16string PutRS(automation::ObjectRef& RS) override;
  bool Datashape(automation::ObjectRef& rsParent, const std::u16string& tblParent,
                 const std::u16string& tblChild, const std::u16string& fldParent,
                 const std::u16string& fldChild, std::u16string& ordParent,
                 std::u16string& ordChild, std::u16string& WhereParent, std::u16string& WhereChild,
                 std::u16string& ParentFields, std::u16string& ChildFields) override;
  bool EmptyRS(automation::ObjectRef& adoRS) override;
  automation::ObjectRef Clone(automation::ObjectRef& objRecordset, int32_t LockType) override;

 private:
  std::shared_ptr<Utils> utils_;
};

}  // namespace kestrum
