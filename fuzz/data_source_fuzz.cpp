// Data source texts and the data-sources file. Invariants: a malformed text
// is refused with an automation Error, and no error ever shows the password
// the text carries.
#include <unistd.h>

#include <fstream>

#include "automation/values/Error.h"
#include "automation/values/Unicode.h"
#include "data/DataSource.h"
#include "fuzz/FuzzInput.h"

namespace {

constexpr std::string_view kSecret = "Zq9pass7Wk";

void CheckNoSecret(const automation::Error& e) {
  if (automation::ToUtf8(e.description()).find(kSecret) != std::string::npos ||
      std::string_view(e.what()).find(kSecret) != std::string::npos) {
    fuzzing::Broken("an error shows the password: " + std::string(e.what()));
  }
}

void Resolve(const std::u16string& text, const std::u16string& provider) {
  try {
    data::ResolveDataSource(text, provider, u"", u"");
  } catch (const automation::Error& e) {
    CheckNoSecret(e);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = "/tmp/data-sources-fuzz-" + std::to_string(getpid()) + ".ini";
  FuzzedDataProvider in(data, size);
  const std::u16string secret = automation::FromUtf8(kSecret);
  std::u16string provider =
      in.ConsumeBool() ? u"" : fuzzing::Typed(in.ConsumeRandomLengthString(16));
  std::string ini = in.ConsumeRandomLengthString(512);
  std::u16string text = fuzzing::Typed(in.ConsumeRemainingBytesAsString());

  Resolve(text, provider);
  // The secret placed where passwords go, in a connection string and in URIs.
  Resolve(text + u";Password=" + secret, provider);
  Resolve(u"Password=" + secret + u";" + text, provider);
  Resolve(u"postgresql://bob:" + secret + u"@" + text, provider);
  Resolve(text + u"://bob:" + secret + u"@localhost/db", provider);

  // A data-sources file of the fuzzer's making, with the secret in a section.
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << ini << "\n[fz]\nProvider=PostgreSQL\nPassword=" << kSecret << "\n" << ini;
  }
  data::SetDataSourcesFile(file);
  Resolve(text, provider);
  Resolve(u"fz", provider);
  Resolve(u"DSN=" + text, provider);
  data::SetDataSourcesFile("");
  return 0;
}
