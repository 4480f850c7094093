/*
 * Runs a command text on a Connection with parameter values bound by position. The values come
 * either from the command's own Parameters list or from an array given to the call; in both cases
 * Parameter::Bound converts them to the declared types. Execute returns a recordset, OpenInto
 * fills one the caller has, and ExecuteMany repeats one statement for many rows and adds up the
 * counts. All three raise kObjectClosed until ActiveConnection has been set. The members listed in
 * the Class() tables start with CheckThread.
 */
#include "data/Command.h"

#include <algorithm>
#include <optional>

#include "automation/conversion/Convert.h"
#include "automation/hosting/MemberTable.h"
#include "automation/values/Unicode.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Recordset.h"
#include "data/internal/Access.h"
#include "data/internal/Values.h"

namespace data {

using automation::ObjectRef;
using automation::Variant;
using automation::VarType;

namespace {

constexpr int32_t kParamInput = 1;  // adParamInput

// The value type a parameter of field type `type` binds as: a field's own
// (binary and Variant keep the value as given).
VarType BindingType(int32_t type) {
  // adEmpty stands for "no declared type" and gives Variant, which Bound takes as "leave the value
  // alone". adChapter gives no type and raises below, as does any type for which FieldVarType
  // returns nothing.
  const std::optional<VarType> target = type == adEmpty     ? VarType::Variant
                                        : type == adChapter ? std::nullopt
                                                            : internal::FieldVarType(type);
  if (!target) {
    Raise(kBadArgument, u"Parameter type " + automation::ToString(Variant(type)) +
                            u" is not a type a value can be bound as");
  }
  return *target;
}

}  // namespace

// ---- Parameter ----

std::u16string Parameter::Name() {
  CheckThread();
  return name_;
}
void Parameter::SetName(const std::u16string& name) {
  CheckThread();
  name_ = name;
}
int32_t Parameter::Type() {
  CheckThread();
  return type_;
}
// BindingType is called only for its check, and its result is dropped. An unusable type raises
// before type_ changes, so the old type stays. A value already held is not converted here; that
// happens in Bound when the command runs.
void Parameter::SetType(int32_t type) {
  CheckThread();
  BindingType(type);
  type_ = type;
}
// Nothing is stored for the direction: the getter returns the one supported value and the setter
// only rejects the others.
int32_t Parameter::Direction() {
  CheckThread();
  return kParamInput;
}
void Parameter::SetDirection(int32_t direction) {
  CheckThread();
  if (direction != kParamInput)
    Raise(kBadArgument, u"Only input parameters (Direction 1) are supported");
}
int32_t Parameter::Size() {
  CheckThread();
  return size_;
}
// Zero is accepted and is also the default CreateParameter declares. A negative size raises and
// leaves the old one in place.
void Parameter::SetSize(int32_t size) {
  CheckThread();
  if (size < 0) Raise(kBadArgument, u"A parameter's Size cannot be negative");
  size_ = size;
}
Variant Parameter::Value() {
  CheckThread();
  return value_;
}
// A by-reference value is stored as what it refers to at this moment. The value is not checked
// against the declared type here, so one that cannot be converted raises only when Bound runs.
void Parameter::SetValue(const Variant& value) {
  CheckThread();
  if (value.Deref().IsObject())
    Raise(automation::kTypeMismatch, u"A parameter cannot hold an object");
  value_ = value.Deref();
}

// Converts one value to what a parameter of this type binds. The type is checked before the value
// is looked at, so an unusable type raises even for Null. Null and Empty pass through unconverted,
// and with adEmpty the text "12" stays text.
Variant Parameter::Bound(int32_t type, const Variant& value) {
  const Variant& v = value.Deref();
  if (v.IsObject()) Raise(automation::kTypeMismatch, u"A parameter value cannot be an object");
  VarType target = BindingType(type);
  if (target == VarType::Variant || v.IsNull() || v.IsEmpty()) return v;
  return automation::ChangeType(v, target);
}

const automation::ClassInfo& Parameter::Class() {
  using automation::In;
  using automation::PropertyGet;
  using automation::PropertyPut;
  // Both tables are function-local statics, built on the first call. They must outlive it, because
  // the class table holds a pointer to the interface table and callers get a reference.
  static const automation::InterfaceInfo kInterface{
      u"_Parameter",
      "{e95fda16-eae8-4b30-93c8-9dce1c4dcd21}",
      {1, 0},
      {
          automation::AsDefault(PropertyGet(u"Value", &Parameter::Value)),
          PropertyPut(u"Value", &Parameter::SetValue, In(u"value")),
          PropertyGet(u"Name", &Parameter::Name),
          PropertyPut(u"Name", &Parameter::SetName, In(u"value")),
          PropertyGet(u"Type", &Parameter::Type),
          PropertyPut(u"Type", &Parameter::SetType, In(u"value")),
          PropertyGet(u"Direction", &Parameter::Direction),
          PropertyPut(u"Direction", &Parameter::SetDirection, In(u"value")),
          PropertyGet(u"Size", &Parameter::Size),
          PropertyPut(u"Size", &Parameter::SetSize, In(u"value")),
      }};
  // The empty name and the null last entry, where Command has "Data.Command" and a factory, leave
  // this class without a creator of its own; parameters come from Command::CreateParameter.
  static const automation::ClassInfo kClass{
      u"Parameter", "{3777ed4a-bd0d-406e-924c-9563ad85bab4}", u"", {&kInterface}, nullptr};
  return kClass;
}

// ---- Parameters ----

int32_t Parameters::Count() {
  CheckThread();
  return static_cast<int32_t>(items_.size());
}

// Text is always taken as a name, so "1" looks for a parameter called 1 and not for a position.
// Names ignore ASCII case, and the first match wins, which matters because Append accepts
// duplicates. Anything else is converted to a zero-based position: with three parameters 0 to 2
// are valid, while -1 and 3 raise.
size_t Parameters::IndexOf(const Variant& index) {
  const Variant& i = index.Deref();
  if (i.type() == VarType::String) {
    const std::u16string& name = *i.get_if<std::u16string>();
    for (size_t k = 0; k < items_.size(); ++k)
      if (automation::EqualsIgnoreCaseAscii(items_[k]->Name(), name)) return k;
    Raise(automation::kSubscriptOutOfRange, u"No parameter is named " + QuotedForMessage(name));
  }
  int32_t at = automation::ToLong(i);
  if (at < 0 || static_cast<size_t>(at) >= items_.size())
    Raise(automation::kSubscriptOutOfRange,
          u"No parameter is at position " + automation::ToString(Variant(at)));
  return static_cast<size_t>(at);
}

std::shared_ptr<Parameter> Parameters::Item(const Variant& index) {
  CheckThread();
  return items_[IndexOf(index)];
}

// The list shares the parameter object with the caller, so later changes to its value or type are
// seen by the next run. Nothing, or an object of another class, fails the cast and raises.
void Parameters::Append(const ObjectRef& parameter) {
  CheckThread();
  auto p = std::dynamic_pointer_cast<Parameter>(parameter);
  if (!p) Raise(kBadArgument, u"Parameters.Append takes a Parameter made by CreateParameter");
  items_.push_back(std::move(p));
}

// Later parameters move down one place, which also changes the position they are bound to. An
// unknown index raises in IndexOf before anything is erased.
void Parameters::Delete(const Variant& index) {
  CheckThread();
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(IndexOf(index)));
}

const automation::ClassInfo& Parameters::Class() {
  using automation::In;
  using automation::PropertyGet;
  static const automation::InterfaceInfo kInterface{
      u"Parameters",
      "{0b53a0ae-fc42-4fbf-84ea-fdf22d0fd828}",
      {1, 0},
      {
          automation::AsDefault(PropertyGet(u"Item", &Parameters::Item,
                                            automation::Obj(u"Parameter"), {In(u"Index")})),
          PropertyGet(u"Count", &Parameters::Count),
          automation::Sub(u"Append", &Parameters::Append,
                          {In(u"Object", automation::Obj(u"Parameter"))}),
          automation::Sub(u"Delete", &Parameters::Delete, {In(u"Index")}),
      }};
  static const automation::ClassInfo kClass{
      u"Parameters", "{2cb1c89a-c39d-4cab-9a0a-4b511ed3c973}", u"", {&kInterface}, nullptr};
  return kClass;
}

// ---- Command ----

std::shared_ptr<Command> Command::Create() { return std::make_shared<Command>(); }

// The list is created together with the command, and Values and Bind use it without a null check.
Command::Command() : parameters_(std::make_shared<data::Parameters>()) {}

Variant Command::ActiveConnection() {
  CheckThread();
  // Without a connection the result is an object Variant holding Nothing, not Empty, so callers
  // get an object either way.
  if (!connection_) return Variant(ObjectRef());
  return Variant(ObjectRef(connection_));
}

// Accepts a Connection, which is then shared with the caller, or a data source text, for which a
// new one is opened. Nothing, Null, Empty and a missing value all detach the command.
void Command::SetActiveConnection(const Variant& connection) {
  CheckThread();
  const Variant& v = connection.Deref();
  if (v.IsObject()) {
    const ObjectRef& ref = *v.object();
    if (!ref) {
      connection_.reset();
      return;
    }
    auto c = std::dynamic_pointer_cast<Connection>(ref);
    if (!c)
      Raise(kBadArgument, u"ActiveConnection must be a Connection, a data source text or Nothing");
    connection_ = std::move(c);
    return;
  }
  if (v.IsNull() || v.IsEmpty() || v.IsMissing()) {
    connection_.reset();
    return;
  }
  // The new connection is opened before it replaces the old one, so if Open raises, the command
  // keeps the connection it had.
  auto c = Connection::Create();
  c->Open(automation::ToString(v));
  connection_ = std::move(c);
}

std::u16string Command::CommandText() {
  CheckThread();
  return text_;
}
void Command::SetCommandText(const std::u16string& text) {
  CheckThread();
  text_ = text;
}
int32_t Command::CommandType() {
  CheckThread();
  return type_;
}
void Command::SetCommandType(int32_t type) {
  CheckThread();
  if (type != adCmdText && type != adCmdTable && type != adCmdUnknown)
    Raise(kBadArgument, u"CommandType must be 1 (text), 2 (table) or 8 (unknown)");
  type_ = type;
}

std::shared_ptr<data::Parameters> Command::Parameters() {
  CheckThread();
  return parameters_;
}

// Goes through the setters, so the same checks apply as for later assignments. The parameter is
// not added to the list; the caller has to pass it to Append. A missing value leaves the
// parameter's initial one untouched.
std::shared_ptr<Parameter> Command::CreateParameter(const std::u16string& name, int32_t type,
                                                    int32_t direction, int32_t size,
                                                    const Variant& value) {
  CheckThread();
  auto p = std::make_shared<Parameter>();
  p->SetName(name);
  p->SetType(type);
  p->SetDirection(direction);
  p->SetSize(size);
  if (!value.Deref().IsMissing()) p->SetValue(value);
  return p;
}

// Builds the caller's own list of bound values. Without an argument it takes the types and values
// of the appended parameters; with an array it takes the values from there, and the parameters
// contribute only their types.
std::vector<Variant> Command::Values(const Variant& values) {
  const Variant& v = values.Deref();
  std::vector<Variant> out;
  if (v.IsMissing() || v.IsEmpty()) {
    for (const auto& p : parameters_->items())
      out.push_back(Parameter::Bound(p->type(), p->value()));
    return out;
  }
  // By position: a value's declared type comes from the parameter appended
  // there, if any.
  if (!v.IsArray())
    Raise(automation::kTypeMismatch, u"Execute's Parameters must be an array of values");
  std::span<const Variant> bound = Bind(v.array()->elements(), out);
  // Bind returns either the caller's elements or a view of out itself. Only the first case needs
  // copying, and assigning a vector from its own range is not allowed.
  if (bound.data() != out.data()) out.assign(bound.begin(), bound.end());
  return out;
}

// The returned span points into given or into scratch, so it holds only while both stay unchanged.
// The number of given values decides the length: with three values and one parameter, the first is
// converted to the declared type and the other two are kept as they are.
std::span<const Variant> Command::Bind(std::span<const Variant> given,
                                       std::vector<Variant>& scratch) {
  const auto& items = parameters_->items();
  // Without declared types a plain value binds as it is: no copy per row.
  if (items.empty() && std::none_of(given.begin(), given.end(),
                                    [](const Variant& v) { return v.is_by_ref() || v.IsObject(); }))
    return given;
  // clear keeps the capacity, so ExecuteMany can reuse one buffer for all its rows.
  scratch.clear();
  scratch.reserve(given.size());
  for (size_t i = 0; i < given.size(); ++i)
    scratch.push_back(Parameter::Bound(i < items.size() ? items[i]->type() : adEmpty, given[i]));
  return scratch;
}

std::shared_ptr<Recordset> Command::Execute(Variant& records_affected, const Variant& values,
                                            int32_t options) {
  CheckThread();
  if (!connection_) Raise(kObjectClosed, u"The command has no connection to run on");
  // Catches a call that passes the value array as the first argument, which would otherwise be
  // overwritten with the count.
  if (records_affected.Deref().IsArray())
    Raise(automation::kTypeMismatch,
          u"RecordsAffected receives a count; the parameter values go in the second argument");
  // Values are converted before the statement is sent, so a conversion error raises with nothing
  // executed.
  std::vector<Variant> bound = Values(values);
  int32_t affected = 0;
  // Options of -1, the declared default, means "not given" and falls back to the command's own
  // type.
  auto rs = connection_->Execute(text_, &affected, options == -1 ? type_ : options, bound);
  if (!records_affected.IsMissing()) records_affected.Deref() = affected;
  return rs;
}

// Works on the physical connection directly and prepares the numbered text only once. No
// transaction is opened here: if a row raises, the rows before it have already run, and
// records_affected is left unwritten.
void Command::ExecuteMany(Variant& records_affected, const Variant& rows) {
  CheckThread();
  if (!connection_) Raise(kObjectClosed, u"The command has no connection to run on");
  const automation::SafeArray* all = rows.Deref().array();
  if (all == nullptr || all->dimensions() > 2)
    Raise(kBadArgument,
          u"ExecuteMany takes an array of rows, each an array of values, or a two-dimensional "
          u"array of fields by rows");
  internal::PhysicalConnection& physical = internal::ConnectionAccess::Physical(*connection_);
  const std::string sql = automation::ToUtf8(text_);
  std::optional<std::string> numbered;
  size_t width = 0;
  int64_t total = 0;
  std::vector<Variant> scratch;
  // Runs one row. The first row fixes the numbered text and the width, and every later row must
  // have the same number of values. With no rows at all the lambda is not called and the total
  // stays 0.
  auto run = [&](std::span<const Variant> values) {
    std::span<const Variant> bound = Bind(values, scratch);
    if (!numbered) {
      numbered = physical.NumberedText(sql, bound.size());
      width = bound.size();
    } else if (bound.size() != width) {
      physical.NumberedText(sql, bound.size());  // raises, naming both counts
    }
    internal::Result result = physical.Execute(*numbered, bound);
    // Whether a statement returns rows is known only from its result, so it has run once by the
    // time this raises.
    if (!result.columns.empty())
      Raise(kBadArgument, u"ExecuteMany runs statements that return no rows");
    // Zero and negative counts add nothing, so a negative one cannot lower the total.
    if (result.records_affected > 0) total += result.records_affected;
  };
  const std::vector<Variant>& elements = all->elements();
  // The first dimension varies fastest, so the fields of a row lie next to each other. With 3
  // fields and 2 rows, row 0 is elements 0 to 2 and row 1 is elements 3 to 5. Only the counts are
  // used, so the lower bounds do not matter.
  if (all->dimensions() == 2) {
    const size_t fields = static_cast<size_t>(all->bounds()[0].count);
    const size_t count = static_cast<size_t>(all->bounds()[1].count);
    for (size_t r = 0; r < count; ++r)
      run(std::span<const Variant>(elements).subspan(r * fields, fields));
  } else {
    for (const Variant& element : elements) {
      // Each row is checked just before it runs: if the third is not an array, the first two have
      // already been executed.
      const automation::SafeArray* row = element.Deref().array();
      if (row == nullptr || row->dimensions() > 1)
        Raise(kBadArgument, u"Each row given to ExecuteMany is an array of values");
      run(row->elements());
    }
  }
  if (!records_affected.IsMissing()) records_affected.Deref() = static_cast<int32_t>(total);
}

// Follows the same rules for connection, values and options as Execute, but opens the recordset it
// is given and hands over the shared connection. It is called from C++ only and has no entry in
// the table below.
void Command::OpenInto(Recordset& recordset, const Variant& values, int32_t options) {
  CheckThread();
  if (!connection_) Raise(kObjectClosed, u"The command has no connection to run on");
  std::vector<Variant> bound = Values(values);
  internal::RecordsetAccess::OpenOn(recordset, connection_, text_, options == -1 ? type_ : options,
                                    bound);
}

const automation::ClassInfo& Command::Class() {
  using automation::In;
  using automation::Method;
  using automation::Opt;
  using automation::OptRef;
  using automation::PropertyGet;
  using automation::PropertyPut;
  // ActiveConnection has two put entries, plain and by reference, both leading to the same setter,
  // which decides by the value it receives. The -1 declared for Options is what Execute tests for.
  static const automation::InterfaceInfo kInterface{
      u"_Command",
      "{5f148d63-c9e3-4b9b-9f3c-44f9b282078b}",
      {1, 0},
      {
          PropertyGet(u"ActiveConnection", &Command::ActiveConnection),
          PropertyPut(u"ActiveConnection", &Command::SetActiveConnection, In(u"value")),
          automation::PropertyPutRef(u"ActiveConnection", &Command::SetActiveConnection,
                                     In(u"value")),
          AsDefault(PropertyGet(u"CommandText", &Command::CommandText)),
          PropertyPut(u"CommandText", &Command::SetCommandText, In(u"value")),
          PropertyGet(u"CommandType", &Command::CommandType),
          PropertyPut(u"CommandType", &Command::SetCommandType, In(u"value")),
          PropertyGet(u"Parameters", &Command::Parameters, automation::Obj(u"Parameters")),
          Method(u"CreateParameter", &Command::CreateParameter, automation::Obj(u"Parameter"),
                 {Opt(u"Name", Variant(u"")), Opt(u"Type", Variant(int32_t{adEmpty})),
                  Opt(u"Direction", Variant(int32_t{kParamInput})),
                  Opt(u"Size", Variant(int32_t{0})), Opt(u"Value")}),
          Method(u"Execute", &Command::Execute, automation::Obj(u"Recordset"),
                 {OptRef(u"RecordsAffected"), Opt(u"Parameters"),
                  Opt(u"Options", Variant(int32_t{-1}))}),
          automation::Sub(u"ExecuteMany", &Command::ExecuteMany,
                          {automation::Ref(u"RecordsAffected"), In(u"Rows")}),
      }};
  static const automation::ClassInfo kClass{
      u"Command", "{9e38ce98-2612-4882-bdf7-c5765e5feaa4}", u"Data.Command", {&kInterface}, [] {
        return ObjectRef(Command::Create());
      }};
  return kClass;
}

}  // namespace data
