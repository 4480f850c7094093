// Command is a statement with parameters, run on a Connection: CommandText
// holds `?` where values go, in order, on every engine; the values come from
// the Parameters collection (CreateParameter, Append) or, for one run, from
// the array given to Execute. Values are bound, never spliced into the text.
// Scripts create it as "Data.Command"; Recordset.Open takes one as its source.
//
// Parameter is one value with its name, type, direction and size; Parameters
// is the ordered collection of a Command's. All three live on the thread that
// created them: every member refuses calls from other threads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "automation/hosting/Object.h"
#include "automation/values/Variant.h"

namespace data {

class Connection;
class Recordset;

class Parameter : public automation::Object {
 public:
  static const automation::ClassInfo& Class();
  const automation::ClassInfo& class_info() const override { return Class(); }

  std::u16string Name();
  void SetName(const std::u16string& name);
  int32_t Type();
  // Raises kBadArgument for a type code a value cannot be converted to.
  void SetType(int32_t type);
  int32_t Direction();
  // Only input parameters (adParamInput, 1) are supported.
  void SetDirection(int32_t direction);
  int32_t Size();
  void SetSize(int32_t size);
  automation::Variant Value();
  void SetValue(const automation::Variant& value);

  // `value` as a parameter of field type `type` binds it: converted unless
  // the type is adVariant or adEmpty, or the value Null (raises the
  // conversion's error, 13 or 6; refuses an object with 13).
  static automation::Variant Bound(int32_t type, const automation::Variant& value);
  int32_t type() const { return type_; }
  const automation::Variant& value() const { return value_; }

 private:
  std::u16string name_;
  int32_t type_ = 0;  // adEmpty: the value as given
  int32_t size_ = 0;
  automation::Variant value_;
};

class Parameters : public automation::Object {
 public:
  static const automation::ClassInfo& Class();
  const automation::ClassInfo& class_info() const override { return Class(); }

  int32_t Count();
  // By zero-based position or name (ignoring case); raises 9 when none.
  std::shared_ptr<Parameter> Item(const automation::Variant& index);
  // Raises kBadArgument for anything but a Parameter.
  void Append(const automation::ObjectRef& parameter);
  void Delete(const automation::Variant& index);

  const std::vector<std::shared_ptr<Parameter>>& items() const { return items_; }

 private:
  size_t IndexOf(const automation::Variant& index);
  std::vector<std::shared_ptr<Parameter>> items_;
};

class Command : public automation::Object {
 public:
  static std::shared_ptr<Command> Create();
  Command();
  static const automation::ClassInfo& Class();
  const automation::ClassInfo& class_info() const override { return Class(); }

  // The Connection in use, or Nothing.
  automation::Variant ActiveConnection();
  // An open Connection, a data source text (a connection of the command's
  // own is opened), or Nothing.
  void SetActiveConnection(const automation::Variant& connection);
  std::u16string CommandText();
  void SetCommandText(const std::u16string& text);
  int32_t CommandType();
  // adCmdText, adCmdTable, adCmdUnknown; raises kBadArgument for others.
  void SetCommandType(int32_t type);
  std::shared_ptr<data::Parameters> Parameters();
  std::shared_ptr<Parameter> CreateParameter(const std::u16string& name, int32_t type,
                                             int32_t direction, int32_t size,
                                             const automation::Variant& value);

  // Runs the command with `values` (an array, by position) or else the
  // Parameters' values. Raises kObjectClosed without an open connection,
  // kBadArgument when the count of values differs from the text's
  // placeholders (nothing runs). Options -1 keeps CommandType.
  std::shared_ptr<Recordset> Execute(automation::Variant& records_affected,
                                     const automation::Variant& values, int32_t options);

  // Runs the command once for each row of values in `rows` (by position,
  // typed as Execute types them), the text read once for all of them.
  // `rows` is an array of arrays, or a two-dimensional array laid out as
  // GetRows returns one (fields by rows). Statements that return rows are
  // refused (kBadArgument), as is a row whose count of values differs from
  // the text's placeholders: the rows before it have run. The total of
  // records affected goes to `records_affected`.
  void ExecuteMany(automation::Variant& records_affected, const automation::Variant& rows);

  // Opens `recordset` on the command's connection with its parameters.
  void OpenInto(Recordset& recordset, const automation::Variant& values, int32_t options);

 private:
  std::vector<automation::Variant> Values(const automation::Variant& values);
  // `given` by position, each typed by the parameter appended there, if any;
  // `scratch` holds the converted values when some need converting.
  std::span<const automation::Variant> Bind(std::span<const automation::Variant> given,
                                            std::vector<automation::Variant>& scratch);

  std::shared_ptr<Connection> connection_;
  std::u16string text_;
  int32_t type_ = 8;  // adCmdUnknown
  std::shared_ptr<data::Parameters> parameters_;
};

}  // namespace data
