#include "data/DataSource.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "automation/Unicode.h"
#include "data/DataError.h"

namespace data {
namespace {

std::mutex file_mutex;
std::string& FileSetting() {
  static std::string path;
  return path;
}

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

using Pairs = std::vector<std::pair<std::string, std::string>>;  // lower-case keys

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
        // After a password the part is likely the rest of it, not to be shown.
        bool after_password =
            !pairs.empty() && (pairs.back().first == "password" || pairs.back().first == "pwd");
        Raise(kBadDataSource, after_password
                                  ? u"The connection string has a part without '=' after the "
                                    u"password (a password holding ';' must be quoted)"
                                  : u"The connection string has a part without '=': '" +
                                        automation::FromUtf8(rest) + u"'");
      }
      if (semi == std::string_view::npos) break;
      i = semi + 1;
      continue;
    }
    std::string key = Lower(Trim(text.substr(i, eq - i)));
    if (key.empty()) Raise(kBadDataSource, u"The connection string has a value without a key");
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

// The Key=Value lines of section `name` of the data-sources file.
Pairs LookUpName(std::string_view name) {
  std::string path = DataSourcesFile();
  std::ifstream in(path);
  if (!in) {
    Raise(kBadDataSource, u"The data source name '" + automation::FromUtf8(name) +
                              u"' is unknown: the data-sources file " + automation::FromUtf8(path) +
                              u" cannot be read");
  }
  std::string wanted = Lower(name), line;
  bool inside = false, found = false;
  Pairs pairs;
  while (std::getline(in, line)) {
    std::string_view l = Trim(line);
    if (l.empty() || l.front() == ';' || l.front() == '#') continue;
    if (l.front() == '[' && l.back() == ']') {
      inside = Lower(Trim(l.substr(1, l.size() - 2))) == wanted;
      found = found || inside;
      continue;
    }
    if (!inside) continue;
    size_t eq = l.find('=');
    if (eq == l.npos) continue;
    pairs.emplace_back(Lower(Trim(l.substr(0, eq))), std::string(Trim(l.substr(eq + 1))));
  }
  if (!found) {
    Raise(kBadDataSource, u"The data source name '" + automation::FromUtf8(name) +
                              u"' is unknown (not a section of " + automation::FromUtf8(path) +
                              u")");
  }
  return pairs;
}

const std::string* Find(const Pairs& pairs, std::initializer_list<const char*> keys) {
  for (const auto& [k, v] : pairs)
    for (const char* key : keys)
      if (k == key) return &v;
  return nullptr;
}

std::u16string KnownProviders() { return u"expected SQLite, PostgreSQL or MSDataShape"; }

}  // namespace

void SetDataSourcesFile(std::string path) {
  std::lock_guard lock(file_mutex);
  FileSetting() = std::move(path);
}

std::string DataSourcesFile() {
  std::lock_guard lock(file_mutex);
  return FileSetting().empty() ? std::string(kDefaultDataSourcesFile) : FileSetting();
}

std::string DataSource::PoolKey() const {
  std::string key = engine == Engine::SQLite ? "sqlite\n" + sqlite_path : "pg";
  for (const auto& [k, v] : pg_params) {
    key += '\n';
    key += k;
    key += '=';
    key += v;
  }
  return key;
}

std::u16string DataSource::ProviderName() const {
  return engine == Engine::SQLite ? u"SQLite" : u"PostgreSQL";
}

std::string ScrubPasswords(std::string message, const std::vector<std::string>& passwords) {
  for (const std::string& password : passwords) {
    if (password.empty()) continue;
    for (size_t at = message.find(password); at != std::string::npos;
         at = message.find(password, at + 3))
      message.replace(at, password.size(), "***");
  }
  return message;
}

namespace {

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
    ds.pg_params.emplace_back("dbname", text);
    // libpq quotes a malformed URI whole in its message: its passwords (after
    // "user:" and in a password= parameter) must not show.
    size_t start = text.find("://") + 3;
    size_t end = text.find_first_of("/?#", start);
    std::string_view authority = std::string_view(text).substr(
        start, end == std::string::npos ? std::string::npos : end - start);
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view user_info = authority.substr(0, at);
      if (size_t colon = user_info.find(':'); colon != std::string_view::npos)
        ds.passwords.emplace_back(user_info.substr(colon + 1));
    }
    for (size_t at = text.find('?'); at != std::string::npos; at = text.find('&', at)) {
      ++at;
      if (StartsWithNoCase(std::string_view(text).substr(at), "password="))
        ds.passwords.push_back(text.substr(at + 9, text.find('&', at) - at - 9));
    }
  } else {
    Pairs pairs;
    if (text.find('=') == std::string::npos) {
      pairs = LookUpName(text);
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
        std::string keyword = k;
        if (k == "host" || k == "server" || k == "data source")
          keyword = "host";
        else if (k == "database" || k == "initial catalog" || k == "dbname")
          keyword = "dbname";
        else if (k == "user id" || k == "uid" || k == "user" || k == "username")
          keyword = "user";
        else if (k == "password" || k == "pwd")
          keyword = "password";
        if (keyword == "password") ds.passwords.push_back(v);
        ds.pg_params.emplace_back(keyword, v);
      }
    } else {
      Raise(kBadDataSource,
            u"Provider '" + automation::FromUtf8(provider) + u"' is unknown; " + KnownProviders());
    }
  }
  if (ds.engine == Engine::PostgreSQL) {
    if (!user.empty()) ds.pg_params.emplace_back("user", user);
    if (!password.empty()) {
      ds.pg_params.emplace_back("password", password);
      ds.passwords.push_back(password);
    }
  }
  return ds;
}

}  // namespace

DataSource ResolveDataSource(std::u16string_view text, std::u16string_view provider,
                             std::u16string_view user, std::u16string_view password) {
  // Connections open with the same few texts again and again; a text that
  // names a section of the data-sources file is read afresh every time.
  struct Entry {
    std::u16string key;
    DataSource source;
  };
  thread_local std::vector<Entry> recent;
  std::u16string key = std::u16string(text) + u'\n' + std::u16string(provider) + u'\n' +
                       std::u16string(user) + u'\n' + std::u16string(password);
  for (const Entry& e : recent)
    if (e.key == key) return e.source;
  DataSource source = Resolve(text, provider, user, password);
  std::string lower = Lower(automation::ToUtf8(text));
  bool uri = StartsWithNoCase(lower, "postgresql://") || StartsWithNoCase(lower, "postgres://");
  bool named = lower.find('=') == std::string::npos || lower.find("dsn") != std::string::npos;
  if ((uri || !named) && !source.depends_on_directory) {
    if (recent.size() >= 8) recent.erase(recent.begin());
    recent.push_back({std::move(key), source});
  }
  return source;
}

}  // namespace data
