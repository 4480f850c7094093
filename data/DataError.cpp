#include "data/DataError.h"

namespace data {

void Raise(int32_t number, std::u16string description) {
  throw automation::Error(number, std::move(description), u"Data");
}

}  // namespace data
