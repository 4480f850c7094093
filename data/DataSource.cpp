#include "data/DataSource.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "automation/values/Unicode.h"
#include "data/DataError.h"
#include "data/internal/DataSourceText.h"

namespace data {

namespace internal {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && Lower(s.substr(0, prefix.size())) == prefix;
}

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// Letters, digits, spaces, '_', '-', '.': what data source names and
// connection string keys are made of, and safe to show in an error.
bool IsPlainWord(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!IsSchemeChar(c) && c != ' ' && c != '_') return false;
  return true;
}

// Data source names are plain words. Any other text without '=' may be a
// mistyped URI or a pasted password: it is refused with a description of its
// shape and never shown.
void CheckPlainName(std::string_view name) {
  if (IsPlainWord(name)) return;
  const std::u16string not_shown = u" (the text is not shown: it may hold a password)";
  size_t end = name.find("://");
  if (end == std::string_view::npos) end = name.find(':');
  std::string_view scheme = name.substr(0, end);
  bool uri = end != std::string_view::npos && end > 0;
  for (char c : scheme) uri = uri && (IsSchemeChar(c) || c == ':');
  if (!uri) {
    Raise(kBadDataSource,
          u"The data source text is neither a connection string (Key=Value;…), a postgresql:// "
          u"URI nor a data source name" +
              not_shown);
  }
  std::string lower = Lower(scheme);
  if ((lower == "postgresql" || lower == "postgres") && name.substr(end, 3) != "://") {
    Raise(kBadDataSource, u"The data source text looks like a " + automation::FromUtf8(lower) +
                              u" URI but lacks the '//' after '" + automation::FromUtf8(lower) +
                              u":'" + not_shown);
  }
  Raise(kBadDataSource,
        u"The data source text looks like a URI with the scheme '" + automation::FromUtf8(scheme) +
            u"'; only postgresql:// and postgres:// URIs are understood" + not_shown);
}

}  // namespace internal

using internal::CheckPlainName;
using internal::IsPlainWord;
using internal::LookUpName;
using internal::Lower;
using internal::MaskedUri;
using internal::Pairs;
using internal::StartsWithNoCase;
using internal::Trim;
using internal::WithoutQuotedTexts;

namespace {

// Splits Key=Value;Key=Value, honouring quoted values ("a;b" or 'a;b', the
// quote doubled inside).
Pairs SplitPairs(std::string_view text) {
  Pairs pairs;
  size_t i = 0;
  while (i < text.size()) {
    size_t eq = text.find('=', i);
    size_t semi = text.find(';', i);
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      std::string_view rest =
          Trim(text.substr(i, semi == std::string_view::npos ? text.npos : semi - i));
      if (!rest.empty()) {
        // The part itself is not shown: it may be a password, or the rest of
        // one that holds ';'. Only the key before it, which is no secret.
        if (pairs.empty())
          Raise(kBadDataSource, u"The connection string begins with a part without '='");
        bool after_password = pairs.back().first == "password" || pairs.back().first == "pwd";
        Raise(kBadDataSource, after_password
                                  ? u"The connection string has a part without '=' after the "
                                    u"password (a password holding ';' must be quoted)"
                                  : u"The connection string has a part without '=' after the "
                                    u"value of '" +
                                        automation::FromUtf8(pairs.back().first) + u"'");
      }
      if (semi == std::string_view::npos) break;
      i = semi + 1;
      continue;
    }
    std::string key = Lower(Trim(text.substr(i, eq - i)));
    if (key.empty()) Raise(kBadDataSource, u"The connection string has a value without a key");
    if (!IsPlainWord(key)) {
      // A key is a word; anything else may be part of a password.
      Raise(kBadDataSource,
            u"The connection string has a key that is not a word (not shown: it may hold a "
            u"password)");
    }
    size_t j = eq + 1;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    std::string value;
    if (j < text.size() && (text[j] == '"' || text[j] == '\'')) {
      char quote = text[j++];
      bool closed = false;
      while (j < text.size()) {
        if (text[j] == quote) {
          if (j + 1 < text.size() && text[j + 1] == quote) {
            value += quote;
            j += 2;
            continue;
          }
          ++j;
          closed = true;
          break;
        }
        value += text[j++];
      }
      if (!closed)
        Raise(kBadDataSource, u"The connection string has an unterminated quoted value for '" +
                                  automation::FromUtf8(key) + u"'");
      size_t end = text.find(';', j);
      if (!Trim(text.substr(j, end == text.npos ? text.npos : end - j)).empty())
        Raise(kBadDataSource, u"The connection string has text after the quoted value of '" +
                                  automation::FromUtf8(key) + u"'");
      i = end == text.npos ? text.size() : end + 1;
    } else {
      size_t end = text.find(';', j);
      value = std::string(Trim(text.substr(j, end == text.npos ? text.npos : end - j)));
      i = end == text.npos ? text.size() : end + 1;
    }
    pairs.emplace_back(std::move(key), std::move(value));
  }
  return pairs;
}

const std::string* Find(const Pairs& pairs, std::initializer_list<const char*> keys) {
  for (const auto& [k, v] : pairs)
    for (const char* key : keys)
      if (k == key) return &v;
  return nullptr;
}

// Max Pool Size: a whole number from 1; Pool Timeout: seconds, from 0.
void ReadPoolSetting(const std::string& key, const std::string& value, DataSource& ds) {
  const bool size = key == "max pool size";
  char* end = nullptr;
  errno = 0;
  const double number = std::strtod(value.c_str(), &end);
  const bool read = !value.empty() && end == value.c_str() + value.size() && errno == 0 &&
                    std::isdigit(static_cast<unsigned char>(value[0]));
  if (size && read && number >= 1 && number <= 100000 && number == static_cast<size_t>(number)) {
    ds.max_pool_size = static_cast<size_t>(number);
  } else if (!size && read && number <= 86400) {
    ds.pool_timeout_seconds = number;
  } else {
    Raise(kBadDataSource, size ? u"Max Pool Size must be a whole number from 1 to 100000"
                               : u"Pool Timeout must be a number of seconds from 0 to 86400");
  }
}

std::u16string KnownProviders() { return u"expected SQLite, PostgreSQL or MSDataShape"; }

// libpq reads the first dbname as a connection text of its own when it is a
// URI or holds '='. Reading it here first, and refusing what cannot be read
// with a message of our own, keeps libpq's messages (which quote what they
// could not read) from ever reaching an error with a password in them.
void CheckConnectionText(const std::string& text, bool uri,
                         std::u16string_view what = u"The Database value holds a connection text") {
  if (uri) {
    // A '/' before the last '@' means a password holding '/' that was not
    // percent-encoded: libpq would read part of it as the host or port.
    size_t start = text.find("://") + 3;
    size_t query = text.find_first_of("?#", start);
    size_t at = text.rfind('@', query == std::string::npos ? std::string::npos : query);
    if (at != std::string::npos && at > start && text.find('/', start) < at) {
      Raise(kBadDataSource, u"The postgresql:// URI " + automation::FromUtf8(MaskedUri(text)) +
                                u" has a '/' before its '@': '/', '?', '#' and '@' in a user "
                                u"name or password must be percent-encoded");
    }
  }
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
  if (options) {
    PQconninfoFree(options);
    return;
  }
  std::u16string reason = error ? WithoutQuotedTexts(error) : u"out of memory";
  PQfreemem(error);
  if (uri) {
    Raise(kBadDataSource, u"The postgresql:// URI " + automation::FromUtf8(MaskedUri(text)) +
                              u" cannot be read: " + reason);
  }
  Raise(kBadDataSource, std::u16string(what) + u" that cannot be read: " + reason);
}

// libpq's keyword form, as psql takes it: "host=… dbname=… user=…", no ';',
// and a first key that libpq knows (so "Provider=SQLite" stays ours).
bool IsLibpqKeywordText(const std::string& text) {
  static const std::vector<std::string> keywords = [] {
    std::vector<std::string> names;
    if (PQconninfoOption* options = PQconndefaults()) {
      for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) names.push_back(o->keyword);
      PQconninfoFree(options);
    }
    return names;
  }();
  const size_t equals = text.find('=');
  if (equals == std::string::npos || text.find(';') != std::string::npos) return false;
  const std::string key = Lower(Trim(std::string_view(text).substr(0, equals)));
  return std::find(keywords.begin(), keywords.end(), key) != keywords.end();
}

}  // namespace

std::u16string DataSource::ProviderName() const {
  return engine == Engine::SQLite ? u"SQLite" : u"PostgreSQL";
}

namespace {

std::string PoolKeyOf(const DataSource& ds) {
  std::string key = ds.engine == Engine::SQLite ? "sqlite\n" + ds.sqlite_path : "pg";
  for (const auto& [k, v] : ds.pg_params) {
    key += '\n';
    key += k;
    key += '=';
    key += v;
  }
  if (ds.engine == Engine::PostgreSQL) key += "\nmax pool size=" + std::to_string(ds.max_pool_size);
  return key;
}

DataSource Resolve(std::u16string_view text16, std::u16string_view provider16,
                   std::u16string_view user16, std::u16string_view password16) {
  std::string text(Trim(automation::ToUtf8(text16)));
  std::string provider_property = Lower(Trim(automation::ToUtf8(provider16)));
  std::string user = automation::ToUtf8(user16), password = automation::ToUtf8(password16);
  if (text.empty()) Raise(kBadDataSource, u"The data source text is empty");

  DataSource ds;
  if (StartsWithNoCase(text, "postgresql://") || StartsWithNoCase(text, "postgres://")) {
    if (!provider_property.empty() && provider_property != "msdatashape" &&
        provider_property != "postgresql")
      Raise(kBadDataSource, u"A postgresql:// data source cannot be opened with the provider '" +
                                automation::FromUtf8(provider_property) + u"'");
    ds.engine = Engine::PostgreSQL;
    ds.shape = provider_property == "msdatashape";
    // libpq knows the scheme in lower case only; in any other case it would
    // take the whole URI for a database name on the default server.
    size_t scheme_end = text.find("://");
    text = Lower(text.substr(0, scheme_end)) + text.substr(scheme_end);
    CheckConnectionText(text, true);
    ds.pg_params.emplace_back("dbname", text);
  } else if (IsLibpqKeywordText(text) &&
             (provider_property.empty() || provider_property == "postgresql" ||
              provider_property == "msdatashape")) {
    ds.engine = Engine::PostgreSQL;
    ds.shape = provider_property == "msdatashape";
    CheckConnectionText(text, false, u"The libpq keyword text");
    // libpq reads a dbname holding '=' as a connection text of its own.
    ds.pg_params.emplace_back("dbname", text);
  } else {
    Pairs pairs;
    size_t first_key_end = text.find_first_of("=;");
    if (first_key_end == std::string::npos) {
      pairs = LookUpName(text);
    } else if (text.find_first_of(":/", 0) < first_key_end) {
      CheckPlainName(text);  // a mistyped URI, not a list of keys: refused
    } else {
      pairs = SplitPairs(text);
      if (const std::string* name = Find(pairs, {"dsn"})) {
        Pairs named = LookUpName(*name);
        for (auto& p : pairs)
          if (p.first != "dsn") named.push_back(std::move(p));
        pairs = std::move(named);
      }
    }
    const std::string* named_provider = Find(pairs, {"provider"});
    std::string provider = named_provider ? Lower(*named_provider) : provider_property;
    if (provider == "msdatashape") {
      ds.shape = true;
      const std::string* data_provider = Find(pairs, {"data provider"});
      if (data_provider == nullptr)
        Raise(kBadDataSource,
              u"Provider=MSDataShape needs a Data Provider (SQLite or PostgreSQL) to read from");
      provider = Lower(*data_provider);
    } else if (provider_property == "msdatashape") {
      ds.shape = true;
    }
    if (provider.empty()) {
      Raise(kBadDataSource, u"The data source text names no provider; " + KnownProviders());
    }
    if (provider == "sqlite") {
      ds.engine = Engine::SQLite;
      const std::string* path = Find(pairs, {"data source"});
      if (path == nullptr || path->empty())
        Raise(kBadDataSource,
              u"The SQLite data source text has no Data Source (the database file)");
      // A relative path means the current directory of the moment; it is made
      // absolute so that a later change of directory does not reuse a pooled
      // connection to another file.
      ds.sqlite_path = *path;
      if (ds.sqlite_path != ":memory:" && !std::filesystem::path(ds.sqlite_path).is_absolute()) {
        ds.sqlite_path = std::filesystem::absolute(ds.sqlite_path).string();
        ds.depends_on_directory = true;
      }
      for (const auto& [k, v] : pairs) {
        // Credentials mean nothing to a file database; they are ignored so
        // that one text can move between engines.
        bool credentials =
            k == "user id" || k == "uid" || k == "user" || k == "password" || k == "pwd";
        if (k != "provider" && k != "data source" && k != "data provider" && !credentials) {
          Raise(kBadDataSource, u"The connection string key '" + automation::FromUtf8(k) +
                                    u"' is unknown for SQLite");
        }
      }
    } else if (provider == "postgresql") {
      ds.engine = Engine::PostgreSQL;
      for (const auto& [k, v] : pairs) {
        if (k == "provider" || k == "data provider") continue;
        if (k == "max pool size" || k == "pool timeout") {
          ReadPoolSetting(k, v, ds);
          continue;
        }
        std::string keyword = k;
        if (k == "host" || k == "server" || k == "data source")
          keyword = "host";
        else if (k == "database" || k == "initial catalog" || k == "dbname")
          keyword = "dbname";
        else if (k == "user id" || k == "uid" || k == "user" || k == "username")
          keyword = "user";
        else if (k == "password" || k == "pwd")
          keyword = "password";
        ds.pg_params.emplace_back(keyword, v);
      }
      for (const auto& [k, v] : ds.pg_params) {
        if (k != "dbname") continue;
        if (v.find('=') != std::string::npos || StartsWithNoCase(v, "postgresql://") ||
            StartsWithNoCase(v, "postgres://"))
          CheckConnectionText(v, false);
        break;  // only the first is read as a connection text
      }
    } else {
      Raise(kBadDataSource,
            u"Provider '" + automation::FromUtf8(provider) + u"' is unknown; " + KnownProviders());
    }
  }
  if (ds.engine == Engine::PostgreSQL) {
    if (!user.empty()) ds.pg_params.emplace_back("user", user);
    if (!password.empty()) ds.pg_params.emplace_back("password", password);
  }
  return ds;
}

}  // namespace

std::shared_ptr<const DataSource> ResolveDataSource(std::u16string_view text,
                                                    std::u16string_view provider,
                                                    std::u16string_view user,
                                                    std::u16string_view password) {
  struct Entry {
    std::u16string text, provider, user, password;
    std::shared_ptr<const DataSource> source;
  };
  thread_local std::vector<Entry> recent;
  // Compared as bytes: char16_t's own comparison goes unit by unit.
  auto same = [](std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
  };
  for (const Entry& e : recent)
    if (same(e.text, text) && same(e.provider, provider) && same(e.user, user) &&
        same(e.password, password))
      return e.source;
  auto source = std::make_shared<DataSource>(Resolve(text, provider, user, password));
  source->pool_key = PoolKeyOf(*source);
  std::string lower = Lower(automation::ToUtf8(text));
  bool uri = StartsWithNoCase(lower, "postgresql://") || StartsWithNoCase(lower, "postgres://");
  bool named = lower.find('=') == std::string::npos || lower.find("dsn") != std::string::npos;
  if ((uri || !named) && !source->depends_on_directory) {
    if (recent.size() >= 8) recent.erase(recent.begin());
    recent.push_back({std::u16string(text), std::u16string(provider), std::u16string(user),
                      std::u16string(password), source});
  }
  return source;
}

}  // namespace data
