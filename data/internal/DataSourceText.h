// The pieces of reading a data source text that its units share: the
// parsing helpers (DataSource.cpp), the data-sources file (DataSourcesFile.cpp)
// and the masking of what may hold a password (PasswordMasking.cpp). Pure
// functions, apart from reading the file; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace data::internal {

using Pairs = std::vector<std::pair<std::string, std::string>>;  // lower-case keys

std::string Lower(std::string_view s);
std::string_view Trim(std::string_view s);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
bool IsSchemeChar(char c);
// Letters, digits, spaces, '_', '-', '.': what data source names and
// connection string keys are made of, and safe to show in an error.
bool IsPlainWord(std::string_view s);
// Refuses (kBadDataSource) a name that is not a plain word, describing its
// shape without showing it.
void CheckPlainName(std::string_view name);

// The Key=Value lines of section `name` of the data-sources file; raises
// kBadDataSource when the file or the section is missing.
Pairs LookUpName(std::string_view name);

// `uri` with its passwords replaced by "***".
std::string MaskedUri(std::string_view uri);
// A libpq message without the texts it quotes (what it could not read, which
// may be a password); one-character quotes (a separator it expected) stay.
std::u16string WithoutQuotedTexts(std::string message);

}  // namespace data::internal
