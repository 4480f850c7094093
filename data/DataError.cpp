/*
 * Builds the layer's errors and quoted names, moving strings into the exception and leaving inner
 * quotes undoubled.
 */
#include "data/DataError.h"

namespace data {

void Raise(int32_t number, std::u16string description, std::string engine_code) {
  throw automation::Error(number, std::move(description), u"Data", std::move(engine_code));
}

std::u16string QuotedForMessage(std::u16string_view name) {
  return u'\'' + std::u16string(name) + u'\'';
}

}  // namespace data
