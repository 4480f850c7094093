// A small component library for the hosting tests: one class with every kind
// of member the tables can describe (optional, Missing, by-reference, property
// get, put and put-by-reference, raised errors, object results) and a child
// class with a default member. Objects live on their creating thread.
#include <memory>

#include "automation/hosting/Library.h"
#include "automation/hosting/MemberTable.h"
#include "automation/platform/Platform.h"

namespace sample {

using automation::Date;
using automation::Error;
using automation::ObjectRef;
using automation::SafeArray;
using automation::Variant;

class Child : public automation::Object {
 public:
  static const automation::ClassInfo& Class();
  const automation::ClassInfo& class_info() const override { return Class(); }
  std::u16string Label() const { return label_; }
  void SetLabel(std::u16string label) { label_ = std::move(label); }

 private:
  std::u16string label_;
};

// A collection: Count and a default Item(Index), indices from 0.
class Bag : public automation::Object {
 public:
  // Child and Bag have no abstract interface as Sample has; their tables bind straight to their
  // own methods.
  static const automation::ClassInfo& Class();
  const automation::ClassInfo& class_info() const override { return Class(); }
  void Add(Variant value) { items_.push_back(std::move(value)); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  Variant Item(int32_t index) const {
    // The test comes before the cast below, because a negative index would turn into a huge
    // size_t. With two items, 0 and 1 pass while -1 and 2 raise; an empty bag refuses every index.
    if (index < 0 || index >= Count()) throw Error(automation::kSubscriptOutOfRange);
    return items_[static_cast<size_t>(index)];
  }

 private:
  std::vector<Variant> items_;
};

// The early-bound interface of Sample, in slot order.
class SampleInterface {
 public:
  virtual ~SampleInterface() = default;
  virtual Variant Echo(Variant value) = 0;
  virtual int32_t Add(int32_t a, int32_t b) = 0;
  virtual std::u16string Describe(Variant extra) = 0;
  virtual void Swap(std::u16string& a, Variant& b) = 0;
  virtual void Increment(int32_t& count) = 0;
  virtual void Fail(int32_t number, std::u16string description) = 0;
  virtual std::u16string Name() = 0;
  virtual void SetName(std::u16string name) = 0;
  virtual std::shared_ptr<Child> GetChild() = 0;
  virtual void SetChild(std::shared_ptr<Child> child) = 0;
  virtual std::shared_ptr<Child> MakeChild(std::u16string label) = 0;
  virtual double Total(Variant values) = 0;
  virtual Variant Range(int32_t count) = 0;
  virtual automation::Currency Twice(automation::Currency amount) = 0;
  virtual Date Today() = 0;
  virtual std::u16string Version() = 0;
  virtual std::u16string Pair(int32_t a, std::u16string b) = 0;
  virtual int64_t Successor(int64_t value) = 0;
  virtual automation::Decimal Exact(automation::Decimal value) = 0;
};

// The rows in Class() point at SampleInterface methods, so a call through them reaches these
// overrides by virtual dispatch; Object adds class_info(), which leads from an object to its
// tables.
class Sample : public automation::Object, public SampleInterface {
 public:
  static const automation::ClassInfo& Class();
  const automation::ClassInfo& class_info() const override { return Class(); }

  Variant Echo(Variant value) override { return value; }
  int32_t Add(int32_t a, int32_t b) override { return a + b; }
  // Extra is a Variant because a typed parameter could not show that it was left out. Missing is
  // tested before ToString, so it gives a fixed word instead of being converted.
  std::u16string Describe(Variant extra) override {
    return extra.IsMissing() ? u"missing" : automation::ToString(extra);
  }
  void Swap(std::u16string& a, Variant& b) override {
    // Keep the old text before a is overwritten. b is converted before either argument changes, so
    // if ToString raises, both still hold their old values. With a = "x" and b = 5, a ends as "5"
    // and b as the text "x".
    Variant old_a(a);
    a = automation::ToString(b);
    b = old_a;
  }
  void Increment(int32_t& count) override { ++count; }
  void Fail(int32_t number, std::u16string description) override {
    throw Error(number, std::move(description));
  }
  std::u16string Name() override { return name_; }
  void SetName(std::u16string name) override { name_ = std::move(name); }
  // Null until SetChild has stored a child. The same object is handed out each time, not a copy,
  // so relabelling it changes what Sample holds.
  std::shared_ptr<Child> GetChild() override { return child_; }
  void SetChild(std::shared_ptr<Child> child) override { child_ = std::move(child); }
  // Leaves child_ alone: the new object belongs to the caller, and GetChild still returns what
  // SetChild stored.
  std::shared_ptr<Child> MakeChild(std::u16string label) override {
    auto child = std::make_shared<Child>();
    child->SetLabel(std::move(label));
    return child;
  }
  double Total(Variant values) override {
    const SafeArray* array = values.array();
    if (array == nullptr) throw Error(automation::kTypeMismatch);
    double sum = 0;
    // Each element is converted on its own, so mixed numeric types add up; an error in a
    // conversion ends the call without a partial sum. Elements 1 and 2.5 give 3.5, and no elements
    // give 0.
    for (const Variant& v : array->elements()) sum += automation::ToDouble(v);
    return sum;
  }
  Variant Range(int32_t count) override {
    std::vector<Variant> values;
    // Values start at 1, unlike Bag's indices: 3 gives 1, 2, 3. A zero or negative count skips the
    // loop and leaves the vector empty.
    for (int32_t i = 1; i <= count; ++i) values.emplace_back(i);
    return Variant(SafeArray::FromVector(std::move(values)));
  }
  automation::Currency Twice(automation::Currency amount) override { return amount + amount; }
  Date Today() override { return automation::Now(); }
  std::u16string Version() override;
  std::u16string Pair(int32_t a, std::u16string b) override {
    // The number goes through Variant so that ToString formats it; 3 and "x" give "3,x". Unlike in
    // Describe, neither parameter's type can hold Missing, so the body cannot tell an omitted
    // argument from a given one.
    return automation::ToString(Variant(a)) + u"," + b;
  }
  int64_t Successor(int64_t value) override {
    int64_t next;
    // The builtin reports overflow instead of wrapping, and next is used only when it reports
    // none. The largest int64_t raises; the value just below it still succeeds.
    if (__builtin_add_overflow(value, 1, &next)) throw automation::Error(automation::kOverflow);
    return next;
  }
  automation::Decimal Exact(automation::Decimal value) override { return value; }

 private:
  std::u16string name_;
  std::shared_ptr<Child> child_;
};

using automation::In;
using automation::Method;
using automation::Obj;
using automation::Opt;
using automation::PropertyGet;
using automation::PropertyPut;
using automation::PropertyPutRef;
using automation::Ref;
using automation::Sub;

// The rows follow SampleInterface's declaration order, so a new method goes at the same place in
// both. Ref marks the parameters taken as non-const references. Name and Child have two rows each,
// one to read and one to write.
const automation::ClassInfo& Sample::Class() {
  // Static because kClass keeps its address, so it must outlive this call. Both are built once, on
  // the first call, and later callers get the same ClassInfo.
  static const automation::InterfaceInfo kInterface{
      u"_Sample",
      "{6f0d2c51-93b4-4c8e-9d6b-2f1e7a3c5b01}",
      {1, 0},
      {Method(u"Echo", &SampleInterface::Echo, {In(u"Value")}),
       Method(u"Add", &SampleInterface::Add, {In(u"A"), Opt(u"B", 10)}),
       Method(u"Describe", &SampleInterface::Describe, {Opt(u"Extra")}),
       Sub(u"Swap", &SampleInterface::Swap, {Ref(u"A"), Ref(u"B")}),
       Sub(u"Increment", &SampleInterface::Increment, {Ref(u"Count")}),
       Sub(u"Fail", &SampleInterface::Fail, {In(u"Number"), In(u"Description")}),
       PropertyGet(u"Name", &SampleInterface::Name),
       PropertyPut(u"Name", &SampleInterface::SetName, In(u"value")),
       PropertyGet(u"Child", &SampleInterface::GetChild, Obj(u"Child")),
       PropertyPutRef(u"Child", &SampleInterface::SetChild, In(u"value", Obj(u"Child"))),
       Method(u"MakeChild", &SampleInterface::MakeChild, Obj(u"Child"), {In(u"Label")}),
       Method(u"Total", &SampleInterface::Total, {In(u"Values")}),
       Method(u"Range", &SampleInterface::Range, {In(u"Count")}),
       Method(u"Twice", &SampleInterface::Twice, {In(u"Amount")}),
       PropertyGet(u"Today", &SampleInterface::Today),
       PropertyGet(u"Version", &SampleInterface::Version),
       Method(u"Pair", &SampleInterface::Pair, {Opt(u"A"), Opt(u"B")}),
       Method(u"Successor", &SampleInterface::Successor, {In(u"Value")}),
       Method(u"Exact", &SampleInterface::Exact, {In(u"Value")})}};
  static const automation::ClassInfo kClass{u"Sample",
                                            "{6f0d2c51-93b4-4c8e-9d6b-2f1e7a3c5b11}",
                                            u"HostingSample.Sample",
                                            {&kInterface},
                                            [] { return ObjectRef(std::make_shared<Sample>()); }};
  return kClass;
}

const automation::ClassInfo& Child::Class() {
  // Label is the default member; AsDefault goes on the read row alone.
  static const automation::InterfaceInfo kInterface{
      u"_Child",
      "{6f0d2c51-93b4-4c8e-9d6b-2f1e7a3c5b02}",
      {1, 0},
      {automation::AsDefault(PropertyGet(u"Label", &Child::Label)),
       PropertyPut(u"Label", &Child::SetLabel, In(u"value"))}};
  static const automation::ClassInfo kClass{u"Child",
                                            "{6f0d2c51-93b4-4c8e-9d6b-2f1e7a3c5b12}",
                                            u"HostingSample.Child",
                                            {&kInterface},
                                            [] { return ObjectRef(std::make_shared<Child>()); }};
  return kClass;
}

const automation::ClassInfo& Bag::Class() {
  static const automation::InterfaceInfo kInterface{
      u"_Bag",
      "{6f0d2c51-93b4-4c8e-9d6b-2f1e7a3c5b03}",
      {1, 0},
      {automation::Sub(u"Add", &Bag::Add, {In(u"Value")}), PropertyGet(u"Count", &Bag::Count),
       automation::AsDefault(PropertyGet(u"Item", &Bag::Item, {In(u"Index")}))}};
  static const automation::ClassInfo kClass{
      u"Bag", "{6f0d2c51-93b4-4c8e-9d6b-2f1e7a3c5b13}", u"HostingSample.Bag", {&kInterface}, [] {
        return ObjectRef(std::make_shared<Bag>());
      }};
  return kClass;
}

// Building the record calls the Class() of each listed class. Those must not call back into
// SampleLibrary meanwhile, since re-entering the initialization of a static is undefined.
const automation::LibraryInfo& SampleLibrary() {
  static const automation::LibraryInfo library{u"HostingSample",
                                               "{6f0d2c51-93b4-4c8e-9d6b-2f1e7a3c5b21}",
                                               {2, 1},
                                               0x0409,
                                               AUTOMATION_COMPONENT_VERSION,
                                               {&Sample::Class(), &Child::Class(), &Bag::Class()}};
  return library;
}

// Defined down here because SampleLibrary is declared after the class. Reading the library's
// record keeps a single source for the version text.
std::u16string Sample::Version() { return SampleLibrary().version_record.text; }

}  // namespace sample

AUTOMATION_LIBRARY_EXPORTS(sample::SampleLibrary)
