// Data source texts: what a Connection's Open is given, turned into the engine
// and the parameters to reach it.
//
// A data source text is one of
//   - a connection string of Key=Value pairs separated by ";" (keys ignore
//     case, values may be quoted with " or '; a relative SQLite path is read
//     against the current directory at Open):
//       Provider=SQLite;Data Source=/var/lib/auction.db
//       Provider=PostgreSQL;Host=db;Port=5432;Database=auction;User ID=app;Password=…
//     PostgreSQL also accepts Server, Initial Catalog, UID/User, PWD, and passes
//     any other key (options, sslmode, connect_timeout, …) to libpq as given,
//     except Max Pool Size and Pool Timeout, which the pool reads;
//     "Provider=MSDataShape;Data Provider=SQLite;…" selects the shape provider;
//   - a postgresql:// or postgres:// URI;
//   - a bare name, or DSN=name, looked up in the data-sources file: an INI file
//     with one section per name whose Key=Value lines make its connection string:
//       [auction]
//       Provider=SQLite
//       Data Source=/var/lib/auction.db
//     The file is the one SetDataSourcesFile names (tests and hosts do that
//     at start-up), else the one the environment variable
//     AUTOMATION_DATA_SOURCES names, else /etc/automation/data-sources.ini.
//
// Parsing is a pure function of its arguments and the file; safe from any
// thread. SetDataSourcesFile is meant for start-up.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace data {

inline constexpr char kDefaultDataSourcesFile[] = "/etc/automation/data-sources.ini";
inline constexpr char kDataSourcesVariable[] = "AUTOMATION_DATA_SOURCES";

// Names the data-sources file for the whole process; an empty path restores
// the environment's choice or the default.
void SetDataSourcesFile(std::string path);
std::string DataSourcesFile();

enum class Engine { SQLite, PostgreSQL };

struct DataSource {
  Engine engine = Engine::SQLite;
  bool shape = false;       // opened through the shape provider
  std::string sqlite_path;  // UTF-8
  // libpq keywords and values, in order (a URI travels as "dbname", read
  // and checked here first, so that libpq never reports what it cannot read).
  std::vector<std::pair<std::string, std::string>> pg_params;
  // The text named a file relative to the current directory.
  bool depends_on_directory = false;
  // PostgreSQL: server connections this process keeps open for the source at
  // once (Max Pool Size), and how long a caller waits for one to come free
  // (Pool Timeout, in seconds) before Open fails.
  size_t max_pool_size = kDefaultMaxPoolSize;
  double pool_timeout_seconds = kDefaultPoolTimeoutSeconds;
  static constexpr size_t kDefaultMaxPoolSize = 8;
  static constexpr double kDefaultPoolTimeoutSeconds = 15;

  // Identifies the physical target (engine, parameters, credentials, pool
  // size) for pooling; set by ResolveDataSource. Holds the password: never
  // log or show it.
  std::string pool_key;
  // "SQLite" or "PostgreSQL".
  std::u16string ProviderName() const;
};

// Resolves a data source text. `provider` is the Connection's Provider
// property ("" when unset); `user` and `password` are those passed to Open
// and, when not empty, override the ones in the text. Raises kBadDataSource
// for an empty text, an unknown provider or name, or a malformed text; the
// description shows no part of the text that may hold a password (a password
// in a URI shows as "***", masked by its place in the URI).
// The same texts come again and again: a text is read once per thread, and
// read afresh only when it names a section of the data-sources file or a
// path relative to the current directory.
std::shared_ptr<const DataSource> ResolveDataSource(std::u16string_view text,
                                                    std::u16string_view provider,
                                                    std::u16string_view user,
                                                    std::u16string_view password);

}  // namespace data
