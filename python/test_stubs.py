"""The type stubs the build writes next to the module: they import, their
annotations resolve, and they describe what the objects really have."""

import importlib.abc
import importlib.machinery
import importlib.util
import inspect
import os
import re
import sys
import typing
import unittest

import automation

PACKAGE_DIR = os.path.dirname(automation.__file__)
STUB_DIR = os.path.dirname(PACKAGE_DIR)
LIBRARIES = ("Vendaro", "Kestrum", "Data")


class StubFinder(importlib.abc.MetaPathFinder):
    """Imports the stubs as modules, the package's own as `automation`."""

    def find_spec(self, name, path, target=None):
        if name == "automation":
            file = os.path.join(PACKAGE_DIR, "__init__.pyi")
            loader = importlib.machinery.SourceFileLoader(name, file)
            return importlib.util.spec_from_file_location(
                name, file, loader=loader, submodule_search_locations=[])
        if name == "automation._classes":
            file = os.path.join(PACKAGE_DIR, "_classes.pyi")
        elif name in LIBRARIES:
            file = os.path.join(STUB_DIR, name + ".pyi")
        else:
            return None
        loader = importlib.machinery.SourceFileLoader(name, file)
        return importlib.util.spec_from_file_location(name, file, loader=loader)


def overloads(module, name):
    """The overloads a stub declares for `name` (its last one is bound to no
    function of that module, so typing is asked by module and name)."""
    def probe():
        pass
    probe.__module__, probe.__qualname__ = module.__name__, name
    return typing.get_overloads(probe)


def parameter_names(signature):
    """The parameter names in a signature as the type library shows it."""
    inside = signature[signature.find("(") + 1:signature.rfind(")")] if "(" in signature else ""
    return re.findall(r"(?:\[)?(?:ByRef )?(\w+) As ", inside)


class StubTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        real = {n: sys.modules.pop(n) for n in list(sys.modules)
                if n == "automation" or n.startswith("automation.")}
        finder = StubFinder()
        sys.meta_path.insert(0, finder)
        sys.dont_write_bytecode = True
        try:
            cls.module = importlib.import_module("automation")
            cls.libraries = {name: sys.modules[name] for name in LIBRARIES}
            cls.classes = sys.modules["automation._classes"]
        finally:
            sys.meta_path.remove(finder)
            for n in [n for n in sys.modules if n == "automation" or n.startswith("automation.")]:
                del sys.modules[n]
            sys.modules.update(real)

    @classmethod
    def tearDownClass(cls):
        for name in LIBRARIES:
            sys.modules.pop(name, None)

    def stub_classes(self):
        for library in self.libraries.values():
            for name, value in vars(library).items():
                if inspect.isclass(value) and value.__module__ == library.__name__:
                    yield value

    def test_every_annotation_resolves(self):
        for stub_class in self.stub_classes():
            for name, value in vars(stub_class).items():
                function = value.fget if isinstance(value, property) else value
                if callable(function):
                    typing.get_type_hints(function)  # raises for a name that does not resolve
        for overload in overloads(self.classes, "CreateObject"):
            typing.get_type_hints(overload)

    def test_classes_have_the_members_and_parameters_of_the_live_objects(self):
        creatable = 0
        for stub_class in self.stub_classes():
            progid = stub_class.__doc__
            if "not creatable" in progid:
                continue
            creatable += 1
            live = automation.CreateObject(progid)
            signatures = {}
            for _, _, name, signature in automation.members(live):
                signatures.setdefault(name, signature)
            declared = {name for name in vars(stub_class) if not name.startswith("_")}
            self.assertEqual(declared, set(signatures), progid)
            for name, value in vars(stub_class).items():
                if name.startswith("_") or isinstance(value, (property, str)):
                    continue
                params = list(inspect.signature(value).parameters)[1:]
                self.assertEqual(params, parameter_names(signatures[name]), f"{progid}.{name}")
        self.assertGreaterEqual(creatable, 10)

    def test_what_an_editor_completes(self):
        vendaro, data = self.libraries["Vendaro"], self.libraries["Data"]
        hints = typing.get_type_hints(vendaro.Auction.Catalog.fget)
        self.assertIs(hints["return"], vendaro.Catalog)
        hints = typing.get_type_hints(vendaro.Catalog.GetItemData)
        self.assertEqual((hints["ItemID"], hints["return"]), (int, vendaro.Item))
        self.assertIs(typing.get_type_hints(data.Fields.Item)["return"], data.Field)
        self.assertIn("Value", vars(data.Field))

    def test_create_object_is_typed_for_every_registered_class(self):
        typed = {}
        for overload in overloads(self.classes, "CreateObject"):
            hints = typing.get_type_hints(overload)
            if typing.get_origin(hints["progid"]) is typing.Literal:
                typed[typing.get_args(hints["progid"])[0]] = hints["return"]
        self.assertIs(typed["Vendaro.Auction"], self.libraries["Vendaro"].Auction)
        self.assertIs(typed["Data.Recordset"], self.libraries["Data"].Recordset)
        self.assertEqual(len(typed), 14)
        for progid, stub_class in typed.items():
            self.assertEqual(stub_class.__doc__, progid)
            automation.CreateObject(progid)

    def test_the_module_stub_matches_the_module(self):
        stubbed = {n for n in vars(self.module) if not n.startswith("_")}
        stubbed -= {"annotations", "datetime", "Any", "Iterator", "TypeVar", "dbapi"}
        stubbed -= set(LIBRARIES)
        public = {n for n in dir(automation) if not n.startswith("_")}
        # Null, Empty, Missing and Nothing are annotations in the stub.
        stubbed |= set(self.module.__annotations__)
        self.assertEqual(stubbed, public)


if __name__ == "__main__":
    unittest.main()
