// Utils: text filters, capitalisation, translation, tokenising, counting,
// removal, replacement and space normalisation.
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Common/Utils.h"
#include "Common/internal/Text.h"
#include "automation/conversion/Convert.h"
#include "automation/platform/Locale.h"
#include "automation/platform/Platform.h"
#include "automation/values/CodePage.h"
#include "automation/values/Error.h"

namespace kestrum {

using internal::CheckPosition;

namespace {

// Telephone keypad digit of each letter A..Z.
constexpr std::array<char16_t, 26> kKeypad = {u'2', u'2', u'2', u'3', u'3', u'3', u'4', u'4', u'4',
                                              u'5', u'5', u'5', u'6', u'6', u'6', u'7', u'0', u'7',
                                              u'7', u'8', u'8', u'8', u'9', u'9', u'9', u'0'};

bool IsSpaceRunBreak(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The number of runs of characters for which `in_run` holds.
template <class InRun>
int16_t CountRuns(const std::u16string& text, InRun in_run) {
  CheckPosition(text.size());
  int16_t runs = 0;
  bool was_in = false;
  for (char16_t c : text) {
    const bool in = in_run(c);
    if (in && !was_in) ++runs;
    was_in = in;
  }
  return runs;
}

void AppendCapitalised(const automation::Locale& locale, std::u16string_view word,
                       std::u16string& out) {
  const std::u16string lower = internal::Lower(locale, word);
  if (lower.empty()) return;
  const size_t first = (lower.size() > 1 && lower[0] >= 0xD800 && lower[0] <= 0xDBFF) ? 2 : 1;
  out += internal::Upper(locale, std::u16string_view(lower).substr(0, first));
  out.append(lower, first);
}

}  // namespace

Variant Utils::AlphaNumbers(const std::u16string& pString, const bool& ToChars) {
  CheckPosition(pString.size());
  std::u16string text;
  text.reserve(pString.size());
  // Only ASCII letters and digits survive; other characters have no code in
  // the 48..57 and 65..90 ranges, whatever their case.
  for (char16_t c : pString) {
    c = internal::AsciiUpper(c);
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z')) text.push_back(c);
  }
  if (!ToChars) {
    for (char16_t& c : text) {
      if (c >= u'A') c = kKeypad[c - u'A'];
    }
    return Variant(std::move(text));
  }
  // One draw per digit value, always nine and always in this order, so that a
  // seeded sequence gives the same letters whatever the text holds.
  std::array<char16_t, 10> letter = {u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9'};
  auto draw = [] { return static_cast<int>(automation::NextRandom() * 3); };
  constexpr std::array<std::pair<int, char16_t>, 7> kRuns = {
      {{2, u'A'}, {3, u'D'}, {4, u'G'}, {5, u'J'}, {6, u'M'}, {8, u'T'}, {9, u'W'}}};
  for (const auto& [digit, base] : kRuns) letter[digit] = static_cast<char16_t>(base + draw());
  constexpr std::array<char16_t, 3> kSeven = {u'S', u'P', u'R'};
  letter[7] = kSeven[draw()];
  letter[0] = draw() == 1 ? u'Q' : u'Z';
  for (char16_t& c : text) {
    if (c <= u'9') c = letter[c - u'0'];
  }
  return Variant(std::move(text));
}

int16_t Utils::AscSeq(std::u16string& pChar) {
  if (pChar.empty()) throw automation::Error(automation::kInvalidProcedureCall);
  const size_t first = (pChar.size() > 1 && pChar[0] >= 0xD800 && pChar[0] <= 0xDBFF) ? 2 : 1;
  pChar = internal::Upper(std::u16string_view(pChar).substr(0, first));
  if (automation::IsNumeric(Variant(pChar))) return 0;
  return static_cast<int16_t>(automation::WesternCode(pChar[0]) - 65);
}

std::u16string Utils::CapitaliseWords(std::u16string& pMessage, std::u16string& pDelimiter,
                                      const int16_t& MinLength) {
  pMessage = TrimSpaces(pMessage);
  if (pDelimiter.empty()) pDelimiter.assign(1, u' ');  // not = u" ": a false -Wrestrict in GCC 12
  std::u16string out;
  if (pMessage.empty()) return out;
  out.reserve(pMessage.size());
  const std::u16string_view text = pMessage;
  const auto locale = automation::Locale::Current();
  size_t start = 0;
  for (;;) {
    const size_t end = internal::Find(text, pDelimiter, start);
    const std::u16string_view word = text.substr(
        start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
    if (!word.empty() && static_cast<long>(word.size()) > MinLength) {
      AppendCapitalised(*locale, word, out);
    } else {
      out += word;
    }
    if (end == std::u16string_view::npos) break;
    out += pDelimiter;
    start = end + pDelimiter.size();
  }
  return out;
}

std::u16string Utils::Convert(const std::u16string& pMessage, const std::u16string& pOldChar,
                              const std::u16string& pNewChar) {
  // Position of each character's first occurrence in pOldChar.
  std::unordered_map<char16_t, size_t> first;
  first.reserve(pOldChar.size());
  for (size_t k = 0; k < pOldChar.size(); ++k) first.emplace(pOldChar[k], k);
  std::u16string out;
  out.reserve(pMessage.size());
  for (char16_t c : pMessage) {
    const auto hit = first.find(c);
    if (hit == first.end()) {
      out.push_back(c);
    } else if (hit->second < pNewChar.size()) {
      out.push_back(pNewChar[hit->second]);
    }
    CheckPosition(out.size());
  }
  return out;
}

std::u16string Utils::GetToken(const std::u16string& txt, const std::u16string& Delimiter) {
  if (!txt.empty()) {
    token_text_ = txt;
    token_start_ = 0;
  }
  const std::u16string_view rest = std::u16string_view(token_text_).substr(token_start_);
  const size_t at = internal::Find(rest, Delimiter);
  if (at == std::u16string_view::npos) {
    std::u16string token(rest);
    token_text_.clear();
    token_start_ = 0;
    return token;
  }
  CheckPosition(at + 1);
  std::u16string token(rest.substr(0, at));
  token_start_ += at + Delimiter.size();
  return token;
}

// Scripts have always called this NumberOfSpaces; what it counts is the
// pieces between spaces, tabs and line breaks.
int16_t Utils::NumberOfSpaces(const std::u16string& txt) {
  return CountRuns(txt, [](char16_t c) { return !IsSpaceRunBreak(c); });
}

int16_t Utils::NumberOfWords(const std::u16string& txt) {
  return CountRuns(txt, internal::IsAsciiLetter);
}

Variant Utils::NumbersOnly(const int16_t& KeyAscii, const uint8_t& /*pLength*/) {
  if (KeyAscii >= 48 && KeyAscii <= 57) return Variant(KeyAscii);
  // Backspace, Delete, Left, Right, Home, End.
  for (int16_t key : {8, 46, 37, 39, 36, 35}) {
    if (KeyAscii == key) return Variant(KeyAscii);
  }
  automation::Beep();
  return Variant(int16_t{0});
}

std::u16string Utils::RemoveChars(const std::u16string& pMessage,
                                  const std::u16string& pRemovable) {
  CheckPosition(pMessage.size());
  std::array<bool, 128> ascii{};
  std::unordered_set<char16_t> other;
  for (char16_t c : pRemovable) {
    if (c < 128) {
      ascii[c] = true;
    } else {
      other.insert(c);
    }
  }
  std::u16string out;
  out.reserve(pMessage.size());
  for (char16_t c : pMessage) {
    const bool removable = c < 128 ? ascii[c] : other.count(c) != 0;
    if (!removable) out.push_back(c);
  }
  return out;
}

std::u16string Utils::Swap(const std::u16string& pMessage, const std::u16string& pOldStr,
                           const std::u16string& pNewStr) {
  // Nothing to look for: the text stays as it is (searching for the empty
  // text would match everywhere and never end).
  if (pOldStr.empty()) return pMessage;
  const std::u16string_view old = pOldStr;
  const internal::NeedleMatcher matcher(old);
  // The search resumes one character after each replaced occurrence, inside
  // the inserted text. The text still to be searched is therefore the
  // inserted texts not yet read (each pNewStr from some character on, the
  // latest first) followed by the unread message. They are held as positions
  // in pNewStr, not as copies: a pNewStr that keeps recreating pOldStr is
  // inserted up to 32767 times before the position check ends the call.
  // Each character is read once through the matcher; the
  // characters it holds as a possible match are always a prefix of pOldStr.
  std::u16string out;
  out.reserve(pMessage.size());
  std::vector<size_t> pending;
  size_t next = 0;
  size_t matched = 0;
  auto more = [&] { return !pending.empty() || next < pMessage.size(); };
  auto take = [&] {
    if (pending.empty()) return pMessage[next++];
    const char16_t c = pNewStr[pending.back()++];
    if (pending.back() == pNewStr.size()) pending.pop_back();
    return c;
  };
  while (more()) {
    const char16_t c = take();
    const size_t held = matched;
    matched = matcher.Next(matched, c);
    // Of the held prefix plus c, all but the last `matched` characters are final.
    const size_t settled = held + 1 - matched;
    if (settled > held) {
      out.append(old.substr(0, held));
      out.push_back(c);
    } else {
      out.append(old.substr(0, settled));
    }
    if (matched < old.size()) continue;
    matched = 0;
    CheckPosition(out.size() + 1);
    // Deleting (an empty pNewStr) resumes at the character that followed
    // the occurrence, so that adjacent occurrences all go.
    if (!pNewStr.empty()) {
      out.push_back(pNewStr[0]);
      if (pNewStr.size() > 1) pending.push_back(1);
    }
  }
  out.append(old.substr(0, matched));
  return out;
}

std::u16string Utils::TrimSpaces(const std::u16string& pMessage) {
  CheckPosition(pMessage.size());
  std::u16string out;
  out.reserve(pMessage.size());
  bool space_due = false;
  for (char16_t c : pMessage) {
    if (c == u' ') {
      space_due = !out.empty();
      continue;
    }
    if (space_due) out.push_back(u' ');
    space_due = false;
    out.push_back(c);
  }
  return out;
}

Variant Utils::UpperCaseOnly(const int16_t& KeyAscii) {
  return Variant(
      static_cast<int16_t>(KeyAscii >= 97 && KeyAscii <= 122 ? KeyAscii - 32 : KeyAscii));
}

}  // namespace kestrum
