// The late-bound call path: member names (declared ones and any text),
// member kinds, argument counts and types, by-reference arguments, on every
// Kestrum class but adoUtils (it reaches databases), on Vendaro's Item
// (unconfigured, so it touches no database) and on its Auction, but for the
// members that open connections. Members that write files or sleep are left
// out. Invariants: every failure is an automation Error, and none is the
// dispatcher's internal error (51: a member let another exception out) or
// out of memory (7).
#include <set>

#include "Auction/Auction.h"
#include "Auction/Item.h"
#include "Common/Utils.h"
#include "Common/sqlUtils.h"
#include "automation/hosting/Dispatch.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"
#include "fuzz/FuzzInput.h"

using automation::MemberKind;
using automation::ObjectRef;
using automation::Variant;

namespace {

const std::set<std::u16string_view> kLeftOut = {
    u"FileCopy", u"FileDelete",           u"FileDir", u"FileKill", u"Wait", u"FileContents", u"DB",
    u"Execute",  u"CreateInsertRecordset"};

std::vector<std::u16string> DeclaredNames(const automation::ClassInfo& cls) {
  std::vector<std::u16string> names;
  for (const automation::InterfaceInfo* iface : cls.interfaces) {
    for (const automation::MemberInfo& m : iface->members) {
      if (!kLeftOut.contains(m.name)) names.push_back(m.name);
    }
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<const automation::ClassInfo*> kClasses = {
      &kestrum::Utils::Class(), &kestrum::sqlUtils::Class(), &vendaro::Item::Class(),
      &vendaro::Auction::Class()};
  FuzzedDataProvider in(data, size);
  const automation::ClassInfo& cls =
      *kClasses[in.ConsumeIntegralInRange<size_t>(0, kClasses.size() - 1)];
  const std::vector<std::u16string> names = DeclaredNames(cls);
  std::u16string name = in.ConsumeIntegralInRange<int>(0, 7) == 0
                            ? fuzzing::Units(in, 12)
                            : names[in.ConsumeIntegralInRange<size_t>(0, names.size() - 1)];
  if (kLeftOut.contains(name)) return 0;
  const auto kind = static_cast<MemberKind>(in.ConsumeIntegralInRange<int>(0, 3));

  // By-reference arguments point at variables that outlive the call.
  std::vector<Variant> variables(6), args;
  const size_t count = in.ConsumeIntegralInRange<size_t>(0, 6);
  for (size_t i = 0; i < count; ++i) {
    variables[i] = fuzzing::AnyValue(in);
    args.push_back(in.ConsumeBool() ? Variant::Ref(variables[i]) : variables[i]);
  }
  ObjectRef object = cls.create();
  try {
    automation::Invoke(*object, name, kind, args);
  } catch (const automation::Error& e) {
    if (e.number() == automation::kInternalError || e.number() == automation::kOutOfMemory)
      fuzzing::Broken(automation::ToUtf8(cls.progid) + "." + automation::ToUtf8(name) + " raised " +
                      e.what());
  }
  return 0;
}
