/*
 * Builds the library description once, on the first call, as a function-local static; the class
 * tables it points to come from their own Class() calls.
 */
#include "Common/Kestrum.h"

#include "Common/Utils.h"
#include "Common/adoUtils.h"
#include "Common/sqlUtils.h"

namespace kestrum {

const automation::LibraryInfo& KestrumLibrary() {
  static const automation::LibraryInfo kLibrary{
      std::u16string(kTypeLibraryName),
      kTypeLibraryId,
      kTypeLibraryVersion,
      kTypeLibraryLocale,
      AUTOMATION_COMPONENT_VERSION,
      {&Utils::Class(), &adoUtils::Class(), &sqlUtils::Class()}};
  return kLibrary;
}

}  // namespace kestrum

AUTOMATION_LIBRARY_EXPORTS(kestrum::KestrumLibrary)
