// The errors Vendaro raises itself, beside the platform's and the data
// layer's, which pass through unchanged: the three registration refusals, an
// object used before Configure gave it a gateway, and a cycle in the stored
// auction type tree. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "automation/values/Error.h"
#include "data/SqlText.h"

namespace vendaro::internal {

inline constexpr int32_t kInvalidContact = 10001;
inline constexpr int32_t kInvalidAuctionType = 10002;
// The CatIDP links of AuctionTypes lead back to a type already met.
inline constexpr int32_t kAuctionTypeCycle = 10003;
// A price or reserve that is not a finite amount the auction can add its
// increments to.
inline constexpr int32_t kInvalidAmount = 10004;
// The automation number for a call through an object reference that is not
// set, which is what a sibling without its gateway amounts to.
inline constexpr int32_t kNotConfigured = automation::kObjectVariableNotSet;

// Raises kNotConfigured unless `gateway` is set; `who` is the class name.
template <class Gateway>
const Gateway& Configured(const Gateway& gateway, std::u16string_view who) {
  if (!gateway)
    throw automation::Error(kNotConfigured,
                            std::u16string(who) +
                                u" is not configured: call its Configure with the auction "
                                u"(an IAuction) first",
                            u"Vendaro." + std::u16string(who));
  return gateway;
}

// A sibling object the gateway handed out; raises kNotConfigured when it gave
// none (the inert IAuction class gives none).
template <class T>
std::shared_ptr<T> Sibling(std::shared_ptr<T> object, std::u16string_view what) {
  if (!object)
    throw automation::Error(kNotConfigured,
                            u"The auction gateway gave no " + std::u16string(what) + u" object",
                            u"Vendaro");
  return object;
}

[[noreturn]] inline void RaiseAuctionTypeCycle(int64_t cat_id, std::u16string_view who) {
  throw automation::Error(kAuctionTypeCycle,
                          u"The auction type " + data::PlainDecimal(cat_id) +
                              u" is its own ancestor: the CatIDP links of AuctionTypes form a "
                              u"cycle",
                          u"Vendaro." + std::u16string(who));
}

}  // namespace vendaro::internal
