// A library built against another metadata revision, as a newer or older
// build of a component would be: every host must refuse it before reading
// what it describes.
#include "automation/hosting/Library.h"

AUTOMATION_EXPORT const automation::LibraryMetadata* DllGetLibraryMetadata() {
  static const automation::LibraryMetadata kMetadata{automation::kMetadataRevision + 1, nullptr};
  return &kMetadata;
}
