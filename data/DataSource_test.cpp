#include "data/DataSource.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "automation/values/Error.h"
#include "automation/values/Unicode.h"
#include "data/Connection.h"
#include "data/DataError.h"

namespace data {
namespace {

using automation::FromUtf8;
using automation::ToUtf8;

// The error that opening `text` raises (its description as UTF-8); a
// failure of the test when it opens.
std::pair<int32_t, std::string> OpenFailure(const std::u16string& text,
                                            const std::u16string& password = u"") {
  auto connection = Connection::Create();
  try {
    connection->Open(text, u"", password);
  } catch (const automation::Error& e) {
    EXPECT_EQ(connection->State(), 0);
    return {e.number(), ToUtf8(e.description())};
  }
  ADD_FAILURE() << "opened";
  return {0, ""};
}

DataSource Resolved(std::u16string_view text, std::u16string_view provider,
                    std::u16string_view user, std::u16string_view password) {
  return *ResolveDataSource(text, provider, user, password);
}

std::string Param(const DataSource& ds, const std::string& key) {
  std::string value;
  for (const auto& [k, v] : ds.pg_params)
    if (k == key) value = v;  // the last one wins, as libpq reads them
  return value;
}

TEST(DataSourceTest, ReadsConnectionStrings) {
  struct Case {
    const char16_t* text;
    Engine engine;
    bool shape;
    std::string path_or_host;
  } cases[] = {
      {u"Provider=SQLite;Data Source=/tmp/a.db", Engine::SQLite, false, "/tmp/a.db"},
      {u"  provider = sqlite ; DATA SOURCE = \"/tmp/x;y.db\" ;", Engine::SQLite, false,
       "/tmp/x;y.db"},
      {u"Provider=SQLite;Data Source='/tmp/it''s.db'", Engine::SQLite, false, "/tmp/it's.db"},
      {u"Provider=PostgreSQL;Host=db.example;Port=5433;Database=auction;User ID=app",
       Engine::PostgreSQL, false, "db.example"},
      {u"Provider=PostgreSQL;Server=db2;Initial Catalog=x;UID=u;PWD=p", Engine::PostgreSQL, false,
       "db2"},
      {u"Provider=MSDataShape;Data Provider=SQLite;Data Source=/s.db", Engine::SQLite, true,
       "/s.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    DataSource ds = Resolved(c.text, u"", u"", u"");
    EXPECT_EQ(ds.engine, c.engine);
    EXPECT_EQ(ds.shape, c.shape);
    EXPECT_EQ(c.engine == Engine::SQLite ? ds.sqlite_path : Param(ds, "host"), c.path_or_host);
  }
  DataSource pg =
      Resolved(u"Provider=PostgreSQL;Server=db2;Initial Catalog=x;UID=u;PWD=p;sslmode=disable", u"",
               u"", u"");
  EXPECT_EQ(Param(pg, "dbname"), "x");
  EXPECT_EQ(Param(pg, "user"), "u");
  EXPECT_EQ(Param(pg, "password"), "p");
  EXPECT_EQ(Param(pg, "sslmode"), "disable");
}

TEST(DataSourceTest, RelativeSqlitePathsFollowTheCurrentDirectory) {
  auto before = std::filesystem::current_path();
  std::filesystem::current_path("/tmp");
  EXPECT_EQ(Resolved(u"Provider=SQLite;Data Source=a.db", u"", u"", u"").sqlite_path, "/tmp/a.db");
  std::filesystem::current_path("/");
  EXPECT_EQ(Resolved(u"Provider=SQLite;Data Source=a.db", u"", u"", u"").sqlite_path, "/a.db");
  std::filesystem::current_path(before);
}

TEST(DataSourceTest, UrisUserArgumentsAndTheProviderProperty) {
  // libpq reads the scheme in lower case only.
  const std::pair<const char16_t*, const char*> uris[] = {
      {u"postgresql://u@h/db", "postgresql://u@h/db"},
      {u"postgres://h:5/db?sslmode=disable", "postgres://h:5/db?sslmode=disable"},
      {u"PostgreSQL://h/DB", "postgresql://h/DB"},
  };
  for (const auto& [uri, dbname] : uris) {
    DataSource ds = Resolved(uri, u"", u"", u"");
    EXPECT_EQ(ds.engine, Engine::PostgreSQL);
    EXPECT_EQ(Param(ds, "dbname"), dbname);
  }
  DataSource with_user = Resolved(u"postgresql://h/db", u"", u"other", u"pw");
  EXPECT_EQ(Param(with_user, "user"), "other");
  EXPECT_EQ(Param(with_user, "password"), "pw");
  EXPECT_NE(with_user.pool_key, Resolved(u"postgresql://h/db", u"", u"", u"").pool_key);

  DataSource shaped = Resolved(u"Provider=SQLite;Data Source=a.db", u"MSDataShape", u"", u"");
  EXPECT_TRUE(shaped.shape);
  EXPECT_EQ(Resolved(u"Data Source=a.db", u"SQLite", u"", u"").engine, Engine::SQLite);
}

TEST(DataSourceTest, LibpqKeywordTextsNamePostgresql) {
  for (const char16_t* text : {u"host=/tmp dbname=auction user=app",
                               u"dbname = 'my db' host=db.example", u"sslmode=disable host=h"}) {
    SCOPED_TRACE(ToUtf8(text));
    DataSource ds = Resolved(text, u"", u"", u"");
    EXPECT_EQ(ds.engine, Engine::PostgreSQL);
    EXPECT_EQ(Param(ds, "dbname"), ToUtf8(text));  // libpq expands it
  }
  EXPECT_TRUE(Resolved(u"host=h dbname=x", u"MSDataShape", u"", u"").shape);
  // Our own keys, or any ';', keep the connection-string reading.
  EXPECT_EQ(Resolved(u"Provider=SQLite;Data Source=a.db", u"", u"", u"").engine, Engine::SQLite);
  EXPECT_EQ(Param(Resolved(u"Provider=PostgreSQL;host=h", u"", u"", u""), "host"), "h");
  auto [number, description] = OpenFailure(u"host=h colour=blue");
  EXPECT_EQ(number, kBadDataSource);
  EXPECT_NE(description.find("libpq keyword text"), std::string::npos) << description;
}

// The pool's own keys stay out of libpq's parameters but tell pools apart.
TEST(DataSourceTest, PoolSizeAndTimeoutAreReadAndCheckedHere) {
  DataSource plain = Resolved(u"Provider=PostgreSQL;Host=h", u"", u"", u"");
  EXPECT_EQ(plain.max_pool_size, DataSource::kDefaultMaxPoolSize);
  DataSource capped =
      Resolved(u"Provider=PostgreSQL;Host=h;Max Pool Size=3;Pool Timeout=0.5", u"", u"", u"");
  EXPECT_EQ(capped.max_pool_size, 3u);
  EXPECT_EQ(capped.pool_timeout_seconds, 0.5);
  EXPECT_EQ(capped.pg_params.size(), 1u);
  EXPECT_NE(capped.pool_key, plain.pool_key);
  for (const char16_t* bad :
       {u"Max Pool Size=0", u"Max Pool Size=2.5", u"Max Pool Size=-1", u"Max Pool Size=lots",
        u"Pool Timeout=-1", u"Pool Timeout=", u"Pool Timeout=1e9"}) {
    SCOPED_TRACE(ToUtf8(bad));
    auto [number, description] = OpenFailure(u"Provider=PostgreSQL;Host=h;" + std::u16string(bad));
    EXPECT_EQ(number, kBadDataSource);
    EXPECT_NE(description.find(bad[0] == u'M' ? "Max Pool Size" : "Pool Timeout"),
              std::string::npos)
        << description;
  }
}

class DataSourcesFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ =
        (std::filesystem::temp_directory_path() / ("sources_" + std::to_string(getpid()) + ".ini"))
            .string();
    std::ofstream(path_)
        << "; test sources\n[Auction]\nProvider=SQLite\nData Source=/data/auction.db\n\n"
           "[remote]\nProvider=PostgreSQL\nHost=/nonexistent\nPort=1\nPassword=hunter2\n";
    SetDataSourcesFile(path_);
  }
  void TearDown() override {
    SetDataSourcesFile("");
    std::filesystem::remove(path_);
  }
  std::string path_;
};

TEST_F(DataSourcesFileTest, BareNamesAndDsnKeysLookUpSections) {
  DataSource a = Resolved(u"auction", u"", u"", u"");
  EXPECT_EQ(a.engine, Engine::SQLite);
  EXPECT_EQ(a.sqlite_path, "/data/auction.db");
  DataSource r = Resolved(u"DSN=Remote;Port=6000", u"", u"", u"");
  EXPECT_EQ(r.engine, Engine::PostgreSQL);
  EXPECT_EQ(Param(r, "host"), "/nonexistent");
  EXPECT_EQ(Param(r, "port"), "6000");
  EXPECT_EQ(DataSourcesFile(), path_);
}

// The process's own choice first, then the environment's, then the default.
TEST_F(DataSourcesFileTest, TheEnvironmentNamesTheFileUnlessTheProcessDoes) {
  SetDataSourcesFile("");
  unsetenv(kDataSourcesVariable);
  EXPECT_EQ(DataSourcesFile(), kDefaultDataSourcesFile);
  setenv(kDataSourcesVariable, path_.c_str(), 1);
  EXPECT_EQ(Resolved(u"auction", u"", u"", u"").sqlite_path, "/data/auction.db");
  SetDataSourcesFile("/nonexistent/sources.ini");
  EXPECT_EQ(DataSourcesFile(), "/nonexistent/sources.ini");
  SetDataSourcesFile("");
  setenv(kDataSourcesVariable, "", 1);
  EXPECT_EQ(DataSourcesFile(), kDefaultDataSourcesFile);
  unsetenv(kDataSourcesVariable);
}

TEST_F(DataSourcesFileTest, BadTextsFailAtOpenWithClearErrors) {
  struct Case {
    const char16_t* text;
    const char* mentions;
  } cases[] = {
      {u"", "empty"},
      {u"   ", "empty"},
      {u"Provider=SQLit;Data Source=x", "SQLit"},
      {u"nosuchname", "nosuchname"},
      {u"Provider=SQLite", "Data Source"},
      {u"Data Source=x.db", "no provider"},
      {u"Provider=SQLite;Data Source=\"x", "unterminated"},
      {u"Provider=SQLite;Data Source=x;Colour=blue", "colour"},
      {u"Provider=MSDataShape;Data Source=x.db", "Data Provider"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    auto [number, description] = OpenFailure(c.text);
    EXPECT_EQ(number, kBadDataSource);
    EXPECT_NE(description.find(c.mentions), std::string::npos) << description;
  }
}

TEST_F(DataSourcesFileTest, PasswordsNeverReachErrors) {
  // Nothing listens on this socket directory, so the connection fails.
  for (const char16_t* text :
       {u"Provider=PostgreSQL;Host=/nonexistent;Port=1;User "
        u"ID=u;Password=hunter2;connect_timeout=1",
        u"postgresql://u:hunter2@/db?host=/nonexistent&port=1", u"remote",
        // Malformed URIs, which libpq quotes whole.
        u"postgresql://u:hunter2@[::1/db", u"postgres://u:hunter2%zz@h/db",
        u"postgresql://h/db?password=hunter2&port=1&host=[x",
        // libpq's keyword form, and one it cannot read.
        u"host=/nonexistent port=1 user=u password=hunter2", u"host=/nonexistent password='hunter2",
        // A password holding ";" that should have been quoted.
        u"Provider=PostgreSQL;Host=/nonexistent;Password=hun;ter2"}) {
    SCOPED_TRACE(ToUtf8(text));
    bool named = text == std::u16string(u"remote") || text[0] != u'P';
    auto [number, description] = OpenFailure(text, named ? u"" : u"hunter2");
    EXPECT_TRUE(number == kCannotConnect || number == kBadDataSource) << description;
    EXPECT_EQ(description.find("hunter2"), std::string::npos) << description;
    EXPECT_EQ(description.find("ter2"), std::string::npos) << description;
  }
}

// Mistyped URIs are described, never echoed; passwords in texts that are
// shown are masked where the syntax puts them, so that a short password ("o")
// is not given away by every other "o" of the message.
TEST_F(DataSourcesFileTest, ErrorsMaskPasswordsByPlaceAndNeverEchoMistypedUris) {
  struct Case {
    const char16_t* text;
    int32_t number;
    const char* shows;  // a part of the description
  } cases[] = {
      {u"postgresq://bob:secret@localhost/db", kBadDataSource, "scheme 'postgresq'"},
      {u"postgresql:/bob:secret@localhost/db", kBadDataSource, "lacks the '//'"},
      {u"jdbc:postgresql://bob:secret@localhost/db", kBadDataSource, "scheme 'jdbc:postgresql'"},
      {u"jdbc:postgresql://localhost/db?user=bob&password=secret", kBadDataSource,
       "scheme 'jdbc:postgresql'"},
      {u"bob:secret", kBadDataSource, "scheme 'bob'"},
      {u"secret!", kBadDataSource, "neither a connection string"},
      {u"postgresql://bob:o@[::1/db", kBadDataSource, "URI postgresql://bob:***@[::1/db "},
      {u"postgresql://bob:secr%zzet@localhost/db", kBadDataSource,
       "postgresql://bob:***@localhost/db cannot be read: invalid percent-encoded token"},
      {u"postgresql://localhost/db?password=secret&sslpassword=secret&bogus", kBadDataSource,
       "postgresql://localhost/db?password=***&sslpassword=***&bogus"},
      {u"postgresql://bob:sec/ret@localhost/db", kBadDataSource, "postgresql://bob:***@localhost"},
      // A password= where a URI has no place for it.
      {u"postgresql://bob@/db?host=/nonexistent;Password=secret", kBadDataSource,
       "?host=/nonexistent;Password=*** cannot be read"},
      {u"postgresql://bob:x/y@h/db#frag;password=secret&sslpassword=secret", kBadDataSource,
       "#frag;password=***&sslpassword=***"},
      {u"postgresql://a:b/c@#x://bob:secret@localhost/db", kBadDataSource,
       "postgresql://a:***@#x://bob:***@localhost/db"},
      {u"postgresql://bob@/db?password=o&host=/nonexistent&port=x", kCannotConnect,
       "invalid integer value \"x\" for connection option \"port\""},
      {u"Provider=PostgreSQL;Host=/nonexistent;Port=1;User ID=bob;Password=o", kCannotConnect,
       "No such file or directory"},
      {u"Provider=PostgreSQL;Host=/nonexistent;Password=secret;x", kBadDataSource,
       "after the password"},
      {u"Provider=SQLite;Data Source=/x.db;secret", kBadDataSource,
       "after the value of 'data source'"},
      {u"Provider=SQLite;secret:x=1", kBadDataSource, "key that is not a word"},
      {u"Provider=PostgreSQL;Database='host=/nonexistent password=secret bogus'", kBadDataSource,
       "Database value holds a connection text that cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    auto [number, description] = OpenFailure(c.text);
    EXPECT_EQ(number, c.number) << description;
    EXPECT_NE(description.find(c.shows), std::string::npos) << description;
    EXPECT_EQ(description.find("secret"), std::string::npos) << description;
    EXPECT_EQ(description.find("ecr"), std::string::npos) << description;
  }
}

}  // namespace
}  // namespace data
