// Prints the type library of registered component libraries: the library's
// identity and version record, then each class with its interfaces and their
// members in slot order with their signatures. It is also the reference a
// script author reads.
//
//   automation-typelib [--registry FILE] [--python DIR] [NAME | LIBRARY-FILE]…
//
// A NAME is a registered type library (Vendaro, Kestrum); without arguments
// every registered library is printed. With --python, nothing is printed:
// DIR receives type stubs for the Python module instead, one NAME.pyi per
// library (its classes, members, parameters and result types) and
// automation/_classes.pyi (CreateObject typed for each class of those
// libraries, which the module's own stub imports), so that an editor
// completes what a script creates.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "automation/hosting/Dispatch.h"
#include "automation/hosting/Library.h"
#include "automation/hosting/Registry.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"

namespace {

using automation::ToUtf8;

void Print(const automation::LibraryInfo& library, const std::string& path) {
  const automation::VersionRecord& v = library.version_record;
  std::printf("Library %s %d.%d %s lcid 0x%04x\n", ToUtf8(library.name).c_str(),
              library.version.major, library.version.minor, library.libid.c_str(), library.lcid);
  std::printf("  file %s\n", path.c_str());
  std::printf("  version %d.%d.%d.%d \"%s\"\n", v.major, v.minor, v.build, v.revision,
              ToUtf8(v.text).c_str());
  for (const automation::ClassInfo* cls : library.classes) {
    std::printf("\nClass %s %s %s\n", ToUtf8(cls->name).c_str(), cls->clsid.c_str(),
                ToUtf8(cls->progid).c_str());
    bool first = true;
    for (const automation::InterfaceInfo* iface : cls->interfaces) {
      std::printf("  Interface %s %d.%d %s%s\n", ToUtf8(iface->name).c_str(), iface->version.major,
                  iface->version.minor, iface->iid.c_str(), first ? " (default, dual)" : " (dual)");
      first = false;
      int slot = automation::kFirstMemberSlot;
      for (const automation::MemberInfo& member : iface->members) {
        std::printf("    %3d  %s\n", slot++, ToUtf8(automation::MemberSignature(member)).c_str());
      }
    }
  }
}

// ---- Python type stubs ----

// Python's keywords: a parameter of that name gets a trailing underscore.
bool IsPythonKeyword(const std::string& name) {
  static const std::set<std::string> kKeywords = {
      "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
      "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
      "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
      "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};
  return kKeywords.count(name) != 0;
}

bool IsIdentifier(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// A Python string literal.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool NeedsArguments(const automation::MemberInfo& m) {
  return std::any_of(m.params.begin(), m.params.end(),
                     [](const automation::ParamInfo& p) { return !p.optional; });
}

// Writes the stubs of one library; `modules` tells which library (module)
// each class of the libraries being written belongs to.
class StubWriter {
 public:
  StubWriter(const automation::LibraryInfo& library,
             const std::map<std::u16string, std::string>& modules)
      : library_(library), module_(ToUtf8(library.name)), modules_(modules) {}

  std::string Text() {
    std::string body;
    for (const automation::ClassInfo* cls : library_.classes) body += ClassText(*cls);
    std::string text = "# Type stubs for the " + module_ + " type library " +
                       std::to_string(library_.version.major) + "." +
                       std::to_string(library_.version.minor) +
                       ", written by automation-typelib --python. Do not edit.\n"
                       "from __future__ import annotations\n\n"
                       "import datetime\n"
                       "import decimal\n"
                       "from typing import Any, Iterator\n\n"
                       "import automation\n";
    for (const std::string& module : imports_) text += "import " + module + "\n";
    return text + body;
  }

 private:
  std::string ObjectType(const std::u16string& type_name) {
    auto it = modules_.find(type_name);
    if (it == modules_.end()) return "automation.Object";
    // Qualified even in its own module: a member may share the class's name
    // (Recordset.Fields returns a Fields).
    imports_.insert(it->second);
    return it->second + "." + ToUtf8(type_name);
  }

  std::string ResultType(automation::VarType type, const std::u16string& type_name) {
    using automation::VarType;
    switch (type) {
      case VarType::Empty:
        return "None";
      case VarType::Integer:
      case VarType::Long:
      case VarType::Byte:
      case VarType::LongLong:
        return "int";
      case VarType::Single:
      case VarType::Double:
        return "float";
      case VarType::Currency:
      case VarType::Decimal:
        return "decimal.Decimal";
      case VarType::Date:
        return "datetime.datetime";
      case VarType::String:
        return "str";
      case VarType::Boolean:
        return "bool";
      case VarType::Object:
        return ObjectType(type_name);
      case VarType::Array:
        return "list[Any]";
      case VarType::Error:
        return "automation.ErrorValue";
      default:
        return "Any";
    }
  }

  // What a parameter accepts: what the module converts to its type.
  std::string ParamType(const automation::ParamInfo& p) {
    using automation::VarType;
    std::string type;
    switch (p.type) {
      case VarType::Currency:
      case VarType::Decimal:
        type = "decimal.Decimal | float";
        break;
      case VarType::Date:
        type = "datetime.datetime | datetime.date | datetime.time";
        break;
      case VarType::Array:
        type = "list[Any] | tuple[Any, ...]";
        break;
      default:
        type = ResultType(p.type, p.type_name);
        if (type == "None") type = "Any";
    }
    return p.by_ref && type != "Any" ? type + " | automation.Ref" : type;
  }

  std::string Parameters(const automation::MemberInfo& m) {
    std::string text = "self";
    // Python wants no required parameter after an optional one; one that
    // follows is shown optional too.
    bool optional = false;
    for (const automation::ParamInfo& p : m.params) {
      std::string name = ToUtf8(p.name);
      if (IsPythonKeyword(name)) name += "_";
      optional = optional || p.optional;
      text += ", " + name + ": " + ParamType(p) + (optional ? " = ..." : "");
    }
    return text;
  }

  std::string Def(const std::string& name, const std::string& parameters, const std::string& result,
                  const automation::MemberInfo& m) {
    return "    def " + name + "(" + parameters + ") -> " + result + ":\n        " +
           Quoted(ToUtf8(automation::MemberSignature(m))) + "\n";
  }

  std::string ClassText(const automation::ClassInfo& cls) {
    using automation::MemberKind;
    std::string name = ToUtf8(cls.name);
    // Every member is known: no catch-all attribute, so that a mistyped
    // name is an error for a type checker.
    std::string text = "\n\nclass " + name + "(automation._Typed):\n    " +
                       Quoted(cls.progid.empty() ? name + " (not creatable)" : ToUtf8(cls.progid)) +
                       "\n";
    // A name on several interfaces is shown once, as the first one has it.
    std::vector<std::u16string> names;
    const automation::MemberInfo* default_get = nullptr;
    for (const automation::InterfaceInfo* iface : cls.interfaces) {
      for (const automation::MemberInfo& m : iface->members) {
        if (std::find(names.begin(), names.end(), m.name) == names.end()) {
          names.push_back(m.name);
        }
        if (m.default_member && default_get == nullptr &&
            (m.kind == MemberKind::PropertyGet || m.kind == MemberKind::Method)) {
          default_get = &m;
        }
      }
    }
    for (const std::u16string& member_name : names) {
      const std::string py_name = ToUtf8(member_name);
      if (!IsIdentifier(py_name) || IsPythonKeyword(py_name)) continue;  // _call/_get reach it
      const automation::MemberInfo* method =
          automation::FindMember(cls, member_name, MemberKind::Method);
      const automation::MemberInfo* get =
          automation::FindMember(cls, member_name, MemberKind::PropertyGet);
      const automation::MemberInfo* put =
          automation::FindMember(cls, member_name, MemberKind::PropertyPut);
      if (put == nullptr)
        put = automation::FindMember(cls, member_name, MemberKind::PropertyPutRef);
      if (method != nullptr) {
        text += Def(py_name, Parameters(*method),
                    ResultType(method->result, method->result_type_name), *method);
      } else if (get != nullptr && NeedsArguments(*get)) {
        text +=
            Def(py_name, Parameters(*get), ResultType(get->result, get->result_type_name), *get);
      } else if (get != nullptr) {
        // Read without its optional arguments, such a property's value can
        // be called with them (item.AuctionTypeName(False)).
        std::string result = ResultType(get->result, get->result_type_name);
        if (!get->params.empty() && (result == "str" || result == "int" || result == "float"))
          result = "automation._Property" + std::string(result == "str"   ? "Str"
                                                        : result == "int" ? "Int"
                                                                          : "Float");
        text += "    @property\n" + Def(py_name, "self", result, *get);
        if (put != nullptr && put->params.size() == 1) {
          text += "    @" + py_name + ".setter\n" +
                  Def(py_name, "self, value: " + ParamType(put->params[0]), "None", *put);
        }
      } else if (put != nullptr && put->params.size() == 1) {
        text += "    " + py_name + ": " + ParamType(put->params[0]) + "  # write-only\n";
      }
    }
    if (default_get != nullptr) {
      std::string result = ResultType(default_get->result, default_get->result_type_name);
      // A default member whose object has an indexed default of its own
      // passes an index on to it: rs("Name") is rs.Fields("Name"), a Field.
      if (const automation::MemberInfo* next = IndexedDefault(default_get->result_type_name);
          next != nullptr && !NeedsArguments(*default_get) && !default_get->params.empty())
        result = ResultType(next->result, next->result_type_name);
      text += Def("__call__", Parameters(*default_get), result, *default_get);
      if (!default_get->params.empty()) {
        text += "    def __getitem__(self, key: Any) -> " + result + ": ...\n";
      }
      if (automation::FindMember(cls, u"Count", MemberKind::PropertyGet) != nullptr) {
        text += "    def __len__(self) -> int: ...\n";
        text += "    def __iter__(self) -> Iterator[" + result + "]: ...\n";
      }
    }
    if (automation::FindMember(cls, u"Count", MemberKind::PropertyGet) == nullptr &&
        automation::FindMember(cls, u"EOF", MemberKind::PropertyGet) != nullptr &&
        automation::FindMember(cls, u"MoveNext", MemberKind::Method) != nullptr) {
      text += "    def __iter__(self) -> Iterator[automation.Row]: ...\n";
    }
    return text;
  }

  // The default member, taking an index, of the class `type_name` of this
  // library; nullptr when there is none.
  const automation::MemberInfo* IndexedDefault(const std::u16string& type_name) const {
    for (const automation::ClassInfo* cls : library_.classes) {
      if (cls->name != type_name) continue;
      for (const automation::InterfaceInfo* iface : cls->interfaces)
        for (const automation::MemberInfo& m : iface->members)
          if (m.default_member && m.kind == automation::MemberKind::PropertyGet &&
              !m.params.empty())
            return &m;
    }
    return nullptr;
  }

  const automation::LibraryInfo& library_;
  std::string module_;
  const std::map<std::u16string, std::string>& modules_;
  std::set<std::string> imports_;
};

// automation/_classes.pyi: CreateObject typed for each creatable class of
// `libraries` (the module's own stub, automation/__init__.pyi, takes it
// from there).
std::string ClassesStub(const std::vector<const automation::LibraryInfo*>& libraries) {
  std::string text =
      "# Type stubs for CreateObject, written by automation-typelib --python. Do not edit.\n"
      "from __future__ import annotations\n\n"
      "from typing import Literal, overload\n\n"
      "from automation import Object\n";
  for (const automation::LibraryInfo* library : libraries) {
    text += "import " + ToUtf8(library->name) + "\n";
  }
  text += "\n";
  for (const automation::LibraryInfo* library : libraries) {
    for (const automation::ClassInfo* cls : library->classes) {
      if (!cls->create || cls->progid.empty()) continue;
      text += "@overload\ndef CreateObject(progid: Literal[" + Quoted(ToUtf8(cls->progid)) +
              "]) -> " + ToUtf8(library->name) + "." + ToUtf8(cls->name) + ": ...\n";
    }
  }
  text += "@overload\ndef CreateObject(progid: str) -> Object: ...\n";
  return text;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "automation-typelib: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

bool WritePythonStubs(const std::string& dir,
                      const std::vector<const automation::LibraryInfo*>& libraries) {
  std::map<std::u16string, std::string> modules;
  for (const automation::LibraryInfo* library : libraries) {
    for (const automation::ClassInfo* cls : library->classes) {
      modules.emplace(cls->name, ToUtf8(library->name));
    }
  }
  bool ok = true;
  for (const automation::LibraryInfo* library : libraries) {
    ok = WriteFile(dir + "/" + ToUtf8(library->name) + ".pyi",
                   StubWriter(*library, modules).Text()) &&
         ok;
  }
  std::filesystem::create_directories(dir + "/automation");
  return WriteFile(dir + "/automation/_classes.pyi", ClassesStub(libraries)) && ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> wanted;
  std::string python_dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--registry" && i + 1 < argc) {
      automation::SetRegistryPath(argv[++i]);
    } else if (arg == "--python" && i + 1 < argc) {
      python_dir = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "usage: %s [--registry FILE] [--python DIR] [NAME | LIBRARY-FILE]...\n",
                   argv[0]);
      return arg == "--help" || arg == "-h" ? 0 : 2;
    } else {
      wanted.push_back(arg);
    }
  }
  std::vector<std::string> paths;
  int status = 0;
  if (wanted.empty()) {
    for (const automation::LibraryRegistration& lib : automation::RegisteredLibraries()) {
      paths.push_back(lib.library_path);
    }
    if (paths.empty()) {
      std::fprintf(stderr, "%s: no library is registered in %s\n", argv[0],
                   automation::RegistryPath().c_str());
      return 1;
    }
  }
  for (const std::string& name : wanted) {
    if (auto lib = automation::FindLibraryRegistration(name)) {
      paths.push_back(lib->library_path);
    } else if (name.find('/') != std::string::npos) {
      paths.push_back(name);
    } else {
      std::fprintf(stderr, "%s: no library named %s is registered in %s\n", argv[0], name.c_str(),
                   automation::RegistryPath().c_str());
      status = 1;
    }
  }
  std::vector<const automation::LibraryInfo*> libraries;
  for (const std::string& path : paths) {
    try {
      const automation::LibraryInfo& library = automation::LoadLibraryInfo(path);
      if (python_dir.empty()) {
        if (!libraries.empty()) std::printf("\n");
        Print(library, path);
      }
      libraries.push_back(&library);
    } catch (const automation::Error& e) {
      std::fprintf(stderr, "%s: %s\n", argv[0], ToUtf8(e.description()).c_str());
      status = 1;
    }
  }
  if (!python_dir.empty() && !WritePythonStubs(python_dir, libraries)) status = 1;
  return status;
}
