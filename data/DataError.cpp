#include "data/DataError.h"

namespace data {

void Raise(int32_t number, std::u16string description) {
  throw automation::Error(number, std::move(description), u"Data");
}

std::u16string QuotedForMessage(std::u16string_view name) {
  return u"'" + std::u16string(name) + u"'";
}

}  // namespace data
