// sqlUtils turns values into text for SQL statements that scripts build by
// hand: text with its apostrophes doubled, and date and time literals for the
// quoted ("SQL") and hash-delimited ("ACCESS") dialects. The three fixed
// patterns (month/day/year, 24-hour time) do not depend on the locale; the
// "ACCESS" dialect and the undelimited form use the plain text form.
//
// It holds no state; like every automation object it is used on the thread
// that created it.
#pragma once

#include <string>

#include "automation/hosting/MemberTable.h"
#include "automation/hosting/Object.h"
#include "automation/values/Variant.h"

namespace kestrum {

// _sqlUtils, the early-bound interface, in slot order. Its by-reference
// parameters are only read.
class sqlUtilsInterface {
 public:
  virtual ~sqlUtilsInterface() = default;

  virtual std::u16string PrepSQL(const automation::Variant& SQL) = 0;
  virtual std::u16string SQLDate(const automation::Variant& vDate,
                                 const std::u16string& dbType) = 0;
  virtual std::u16string sqlDateOnly(const automation::Variant& vDate) = 0;
  virtual std::u16string sqlDateTime(const automation::Variant& vDate) = 0;
  virtual std::u16string sqlTimeOnly(const automation::Variant& vTime) = 0;
};

class sqlUtils : public automation::Object, public sqlUtilsInterface {
 public:
  // The class's identity and member tables.
  static const automation::ClassInfo& Class();
  const automation::ClassInfo& class_info() const override { return Class(); }

  // By-reference parameters here are only read.

  std::u16string PrepSQL(const automation::Variant& SQL) override;
  std::u16string SQLDate(const automation::Variant& vDate, const std::u16string& dbType) override;
  std::u16string sqlDateOnly(const automation::Variant& vDate) override;
  std::u16string sqlDateTime(const automation::Variant& vDate) override;
  std::u16string sqlTimeOnly(const automation::Variant& vTime) override;
};

}  // namespace kestrum
