// The data-sources file: where it is, and the section that names a data
// source.
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "automation/values/Unicode.h"
#include "data/DataError.h"
#include "data/DataSource.h"
#include "data/internal/DataSourceText.h"

namespace data {
namespace {

std::mutex file_mutex;
std::string& FileSetting() {
  static std::string path;
  return path;
}

}  // namespace

void SetDataSourcesFile(std::string path) {
  std::lock_guard lock(file_mutex);
  FileSetting() = std::move(path);
}

std::string DataSourcesFile() {
  std::lock_guard lock(file_mutex);
  if (!FileSetting().empty()) return FileSetting();
  // Read on every look-up, as the file itself is.
  const char* from_environment = std::getenv(kDataSourcesVariable);
  if (from_environment && *from_environment) return from_environment;
  return kDefaultDataSourcesFile;
}

namespace internal {

// The Key=Value lines of section `name` of the data-sources file.
Pairs LookUpName(std::string_view name) {
  CheckPlainName(name);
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

}  // namespace internal
}  // namespace data
