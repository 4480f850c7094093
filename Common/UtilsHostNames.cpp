// Utils: plausibility of an IP host, a dotted-quad address in range or a name
// ending in a known top-level domain. Nothing is resolved.
#include <array>
#include <string_view>
#include <vector>

#include "Common/Utils.h"
#include "Common/internal/Text.h"
#include "automation/conversion/Convert.h"
#include "automation/values/Error.h"

namespace kestrum {
namespace {

// The seven generic domains, then the country codes.
constexpr std::array<std::u16string_view, 250> kTopLevelDomains = {
    u"COM", u"ORG", u"NET", u"EDU", u"GOV", u"MIL", u"INT", u"AF", u"AL", u"DZ", u"AS", u"AD",
    u"AO",  u"AI",  u"AQ",  u"AG",  u"AR",  u"AM",  u"AW",  u"AC", u"AU", u"AT", u"AZ", u"BS",
    u"BH",  u"BD",  u"BB",  u"BY",  u"BZ",  u"BT",  u"BJ",  u"BE", u"BM", u"BO", u"BA", u"BW",
    u"BV",  u"BR",  u"IO",  u"BN",  u"BG",  u"BF",  u"BI",  u"KH", u"CM", u"CA", u"CV", u"KY",
    u"CF",  u"TD",  u"CL",  u"CN",  u"CX",  u"CC",  u"CO",  u"KM", u"CD", u"CG", u"CK", u"CR",
    u"CI",  u"HR",  u"CU",  u"CY",  u"CZ",  u"DK",  u"DJ",  u"DM", u"DO", u"TP", u"EC", u"EG",
    u"SV",  u"GQ",  u"ER",  u"EE",  u"ET",  u"FK",  u"FO",  u"FJ", u"FI", u"FR", u"GF", u"PF",
    u"TF",  u"GA",  u"GM",  u"GE",  u"DE",  u"GH",  u"GI",  u"GR", u"GL", u"GD", u"GP", u"GU",
    u"GT",  u"GG",  u"GN",  u"GW",  u"GY",  u"HT",  u"HM",  u"VA", u"HN", u"HK", u"HU", u"IS",
    u"IN",  u"ID",  u"IR",  u"IQ",  u"IE",  u"IM",  u"IL",  u"IT", u"JM", u"JP", u"JE", u"JO",
    u"KZ",  u"KE",  u"KI",  u"KP",  u"KR",  u"KW",  u"KG",  u"LA", u"LV", u"LB", u"LS", u"LR",
    u"LY",  u"LI",  u"LT",  u"LU",  u"MO",  u"MK",  u"MG",  u"MW", u"MY", u"MV", u"ML", u"MT",
    u"MH",  u"MQ",  u"MR",  u"MU",  u"YT",  u"MX",  u"FM",  u"MD", u"MC", u"MN", u"MS", u"MA",
    u"MZ",  u"MM",  u"NA",  u"NR",  u"NP",  u"NL",  u"AN",  u"NC", u"NZ", u"NI", u"NE", u"NG",
    u"NU",  u"NF",  u"MP",  u"NO",  u"OM",  u"PK",  u"PW",  u"PA", u"PG", u"PY", u"PE", u"PH",
    u"PN",  u"PL",  u"PT",  u"PR",  u"QA",  u"RE",  u"RO",  u"RU", u"RW", u"KN", u"LC", u"VC",
    u"WS",  u"SM",  u"ST",  u"SA",  u"SN",  u"SC",  u"SL",  u"SG", u"SK", u"SI", u"SB", u"SO",
    u"ZA",  u"GS",  u"ES",  u"LK",  u"SH",  u"PM",  u"SD",  u"SR", u"SJ", u"SZ", u"SE", u"CH",
    u"SY",  u"TW",  u"TJ",  u"TZ",  u"TH",  u"TG",  u"TK",  u"TO", u"TT", u"TN", u"TR", u"TM",
    u"TC",  u"TV",  u"UG",  u"UA",  u"AE",  u"GB",  u"US",  u"UM", u"UY", u"UZ", u"VU", u"VE",
    u"VN",  u"VG",  u"VI",  u"WF",  u"EH",  u"YE",  u"YU",  u"ZR", u"ZM", u"ZW"};

}  // namespace

// The comparison is exact and the table is in upper case, so a caller has to fold the label first:
// "GB" is found, "Gb" is not.
bool Utils::IsTopLevelDomain(const std::u16string& label) {
  for (std::u16string_view entry : kTopLevelDomains) {
    if (label == entry) return true;
  }
  return false;
}

// Cuts the host at its dots, then takes one of two routes. Exactly four parts that all read as
// numbers make an address, and their ranges settle the answer; anything else is judged by its last
// part alone. "1.2.3.com" has four parts, but "com" is not a number, so it passes as a name.
bool Utils::IsValidIPHost(const std::u16string& HostString) {
  // Without this test a bare "com" would be its own last part and pass as a name.
  if (HostString.find(u'.') == std::u16string::npos) return false;
  std::vector<std::u16string_view> parts;
  const std::u16string_view host = HostString;
  // Empty parts are kept, so "example.com." ends in an empty part that matches no domain. The text
  // after the last dot is pushed before the loop ends, which means parts holds at least one entry
  // when back() is read below.
  for (size_t start = 0;;) {
    const size_t dot = host.find(u'.', start);
    parts.push_back(host.substr(start, dot == std::u16string_view::npos ? dot : dot - start));
    if (dot == std::u16string_view::npos) break;
    start = dot + 1;
  }
  bool address = parts.size() == 4;
  for (size_t i = 0; address && i < parts.size(); ++i) {
    address = automation::IsNumeric(Variant(parts[i]));
  }
  if (address) {
    for (size_t i = 0; i < parts.size(); ++i) {
      try {
        if (automation::LeadingNumber(parts[i]) > (i == 0 ? 239 : 255)) return false;
      } catch (const automation::Error&) {
        return false;  // beyond the Double range ("1e999"), so over the limit
      }
    }
    return true;
  }
  return IsTopLevelDomain(internal::Upper(parts.back()));
}

}  // namespace kestrum
