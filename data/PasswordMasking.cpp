// Texts about a data source that may be shown: a URI with its passwords
// masked, a libpq message without what it quotes.
#include <algorithm>
#include <vector>

#include "automation/values/Unicode.h"
#include "data/internal/DataSourceText.h"

namespace data::internal {

// `uri` with its passwords replaced by "***", found by their place in the
// URI's syntax (after "user:" before the host, and the values of password=
// and sslpassword= parameters), never by searching for their text. A
// password= written where the syntax has no place for it (after a ';', as in
// a connection string, or in the fragment) is masked too, up to the next
// ';', '&' or '#', and so is the part after the ':' of every "name:…@"
// later in the text.
std::string MaskedUri(std::string_view uri) {
  std::string out(uri);
  size_t query = out.find_first_of("?#");
  std::vector<std::pair<size_t, size_t>> secrets;  // start, length
  size_t start = out.find("://") + 3;
  size_t at = out.rfind('@', query == std::string::npos ? std::string::npos : query);
  if (at != std::string::npos && at >= start) {
    size_t colon = out.find(':', start);
    if (colon < at) secrets.emplace_back(colon + 1, at - colon - 1);
  }
  if (query != std::string::npos && out[query] == '?') {
    for (size_t p = query + 1; p < out.size();) {
      size_t end = out.find_first_of("&#", p);
      if (end == std::string::npos) end = out.size();
      size_t eq = out.find('=', p);
      if (eq < end) {
        std::string key = Lower(out.substr(p, eq - p));
        if (key == "password" || key == "sslpassword") secrets.emplace_back(eq + 1, end - eq - 1);
      }
      if (end < out.size() && out[end] == '#') break;
      p = end + 1;
    }
  }
  for (size_t a = out.find('@', start); a != std::string::npos; a = out.find('@', a + 1)) {
    const size_t from = out.find_last_of("/@?&;#", a - 1);
    const size_t colon =
        out.find(':', from == std::string::npos || from < start ? start : from + 1);
    if (colon < a) secrets.emplace_back(colon + 1, a - colon - 1);
  }
  const std::string lower = Lower(out);
  for (const char* key : {"password=", "sslpassword="}) {
    const size_t length = std::string_view(key).size();
    for (size_t p = lower.find(key, start); p != std::string::npos; p = lower.find(key, p + 1)) {
      if (std::string_view("?&;# \t").find(lower[p - 1]) == std::string_view::npos) continue;
      size_t end = lower.find_first_of(";&#", p + length);
      if (end == std::string::npos) end = lower.size();
      secrets.emplace_back(p + length, end - p - length);
    }
  }
  // Later ones first, each once, so that earlier places stay where they are.
  std::sort(secrets.begin(), secrets.end());
  secrets.erase(std::unique(secrets.begin(), secrets.end()), secrets.end());
  size_t masked_from = std::string::npos;
  for (auto it = secrets.rbegin(); it != secrets.rend(); ++it) {
    if (it->first + it->second > masked_from) continue;  // inside one masked already
    out.replace(it->first, it->second, "***");
    masked_from = it->first;
  }
  return out;
}

// A libpq message without the texts it quotes (what it could not read, which
// may be a password); one-character quotes (a separator it expected) stay.
std::u16string WithoutQuotedTexts(std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  std::string out;
  for (size_t p = 0; p < message.size();) {
    size_t open = message.find('"', p);
    size_t close = open == std::string::npos ? open : message.find('"', open + 1);
    if (close == std::string::npos) {
      out.append(message, p);
      break;
    }
    out.append(message, p, open - p);
    out += close - open == 2 ? message.substr(open, 3) : "\"…\"";
    p = close + 1;
  }
  return automation::FromUtf8(out);
}

}  // namespace data::internal
