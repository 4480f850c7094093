// The SHAPE command grammar. Invariant: a text is parsed or refused with an
// automation Error; a parsed command names non-empty relating columns.
#include "automation/values/Error.h"
#include "data/ShapeCommand.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::u16string text = in.ConsumeBool() ? fuzzing::Units(in, 200)
                                         : fuzzing::Typed(in.ConsumeRemainingBytesAsString());
  data::IsShapeCommand(text);
  try {
    data::ShapeCommand command = data::ParseShapeCommand(text);
    if (command.parent_column.empty() || command.child_column.empty()) {
      fuzzing::Broken("a parsed SHAPE command without relating columns");
    }
  } catch (const automation::Error&) {
  }
  return 0;
}
