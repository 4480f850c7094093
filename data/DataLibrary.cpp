// The data-access library's description and exports: Connection
// ("Data.Connection"), Recordset ("Data.Recordset") and Command ("Data.Command") are creatable by
// programmatic identifier, so that a script can make an empty recordset and
// hand it to a helper that fills it. Fields and Field are described too (for
// the type library and its stubs) but not creatable.
#include "automation/hosting/Library.h"
#include "data/Command.h"
#include "data/Connection.h"
#include "data/Field.h"
#include "data/Fields.h"
#include "data/Recordset.h"

namespace data {

const automation::LibraryInfo& DataLibrary() {
  static const automation::LibraryInfo library{
      u"Data",
      "{5ebb1d9b-a324-4f28-aafb-49fc3eecb91e}",
      {1, 0},
      0x0409,
      AUTOMATION_COMPONENT_VERSION,
      {&Connection::Class(), &Recordset::Class(), &Fields::Class(), &Field::Class(),
       &Command::Class(), &Parameters::Class(), &Parameter::Class()}};
  return library;
}

}  // namespace data

AUTOMATION_LIBRARY_EXPORTS(data::DataLibrary)
