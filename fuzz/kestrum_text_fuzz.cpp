// Every text helper of Kestrum.Utils, and sqlUtils' literals, with the
// invariants scripts rely on: Roman numerals read back what was written,
// TrimSpaces leaves no double, leading or trailing space, RemoveChars leaves
// none of the removed characters, English never raises for a Currency.
#include "Common/Utils.h"
#include "Common/sqlUtils.h"
#include "automation/platform/Locale.h"
#include "automation/values/Error.h"
#include "fuzz/FuzzInput.h"

using automation::Variant;

namespace {

// Swallows automation::Error alone, the failure a helper is allowed to raise. Another exception
// type escapes and ends the run as a crash the fuzzer records.
template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const automation::Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both helper objects are built once and kept for the whole process, so runs pay only for the
  // calls.
  static auto utils = std::make_shared<kestrum::Utils>();
  static auto sql = std::make_shared<kestrum::sqlUtils>();
  FuzzedDataProvider in(data, size);
  fuzzing::MaybeSwitchLocale(in);
  const std::u16string a = fuzzing::Units(in, 80);
  const std::u16string b = fuzzing::Units(in, 8);
  const std::u16string c = fuzzing::Units(in, 8);
  // The range takes in zero and negative numbers to exercise RomanFromNumeric, but only positive
  // ones must read back.
  const int32_t number = in.ConsumeIntegralInRange<int32_t>(-10, 3'000'000);
  const automation::Currency money =
      automation::Currency::FromScaled(in.ConsumeIntegral<int64_t>());
  const int16_t small = in.ConsumeIntegral<int16_t>();
  uint8_t accuracy = in.ConsumeIntegral<uint8_t>();

  std::u16string roman = utils->RomanFromNumeric(number);
  if (number > 0 && utils->RomanToNumeric(roman) != number) {
    fuzzing::Broken("RomanToNumeric does not read back RomanFromNumeric(" + std::to_string(number) +
                    ")");
  }
  // Arbitrary text, mostly not a numeral. The call is outside Guarded, so even an
  // automation::Error here ends the run.
  utils->RomanToNumeric(a);

  std::u16string trimmed = utils->TrimSpaces(a);
  if (trimmed.find(u"  ") != std::u16string::npos ||
      (!trimmed.empty() && (trimmed.front() == u' ' || trimmed.back() == u' '))) {
    fuzzing::Broken("TrimSpaces left a double, leading or trailing space");
  }
  std::u16string removed = utils->RemoveChars(a, b);
  // The check goes by single UTF-16 units: with a = "cabd" and b = "ab", "cd" passes and "cad" is
  // reported.
  if (!b.empty() && removed.find_first_of(b) != std::u16string::npos) {
    fuzzing::Broken("RemoveChars left a removed character");
  }
  // The reverse of Guarded: here an automation::Error is itself the broken invariant, for any
  // 64-bit scaled amount.
  try {
    utils->English(money);
  } catch (const automation::Error& e) {
    fuzzing::Broken("English raised " + std::string(e.what()));
  }

  // From here on results are not checked; only the kind of failure matters. Each call has its own
  // guard, so an error in one does not keep the next from running.
  Guarded([&] { utils->AlphaNumbers(a, in.ConsumeBool()); });
  Guarded([&] {
    // `a` is const and later calls use it again, so this call gets a copy it may change.
    std::u16string one = a;
    utils->AscSeq(one);
  });
  Guarded([&] {
    std::u16string message = a, delimiter = b;
    utils->CapitaliseWords(message, delimiter, small);
  });
  Guarded([&] { utils->Convert(a, b, c); });
  Guarded([&] { utils->Direction(Variant(a)); });
  Guarded([&] { utils->GenderType(Variant(a)); });
  Guarded([&] { utils->FileExtension(a); });
  Guarded([&] { utils->NormalizePath(a); });
  Guarded([&] { utils->FixNull(Variant(a)); });
  Guarded([&] {
    utils->GetToken(a, b);
    // Also tries an empty text with the same second argument; it is reached only if the first call
    // did not raise.
    utils->GetToken(u"", b);
  });
  Guarded([&] { utils->IsValidIPHost(a); });
  Guarded([&] { utils->NumberOfSpaces(a); });
  Guarded([&] { utils->NumberOfWords(a); });
  Guarded([&] { utils->NumbersOnly(small, accuracy); });
  Guarded([&] { utils->UpperCaseOnly(small); });
  Guarded([&] { utils->SoundsLike(a, accuracy); });
  Guarded([&] { utils->Swap(a, b, c); });
  Guarded([&] { utils->IsLeapYear(Variant(a)); });
  Guarded([&] { utils->IsNothing(Variant(a)); });
  Guarded([&] {
    // A named Variant, so that Greeting can also take its argument by reference.
    Variant time(a);
    utils->Greeting(time);
  });
  // The SQL literal helpers get raw fuzzer text, including quotes, NULs and lone surrogates, and
  // dates that do not parse.
  Guarded([&] { sql->PrepSQL(Variant(a)); });
  Guarded([&] { sql->SQLDate(Variant(a), b); });
  Guarded([&] { sql->sqlDateOnly(Variant(a)); });
  Guarded([&] { sql->sqlDateTime(Variant(a)); });
  Guarded([&] { sql->sqlTimeOnly(Variant(a)); });
  return 0;
}
