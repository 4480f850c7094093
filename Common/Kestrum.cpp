#include "Common/Kestrum.h"

#include "Common/Utils.h"
#include "Common/adoUtils.h"
#include "Common/sqlUtils.h"

namespace kestrum {

const std::vector<const automation::ClassInfo*>& Classes() {
  static const std::vector<const automation::ClassInfo*> kClasses = {
      &Utils::Class(), &adoUtils::Class(), &sqlUtils::Class()};
  return kClasses;
}

}  // namespace kestrum
