"""The automation module against the sample component and Vendaro."""

import datetime
import decimal
import os
import tempfile
import threading
import unittest

import automation

SAMPLE = os.environ["HOSTING_SAMPLE_PATH"]


class SampleTestCase(unittest.TestCase):
    """Registers the sample component in a registry file of its own."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.registry = os.path.join(self.dir.name, "registry.txt")
        automation.set_registry(self.registry)
        automation.register_library(SAMPLE)
        self.sample = automation.CreateObject("HostingSample.Sample")

    def tearDown(self):
        automation.set_registry("")
        self.dir.cleanup()


class LateBindingTest(SampleTestCase):
    def test_calls_by_name_ignoring_case(self):
        for name in ("Add", "add", "ADD"):
            self.assertEqual(getattr(self.sample, name)(2, 3), 5)

    def test_names_of_the_type_itself_take_the_normal_path(self):
        self.assertIs(type(self.sample), automation.Object)
        self.assertIs(self.sample.__class__, automation.Object)
        # A member object is made once per object and spelling.
        self.assertIs(self.sample.Add, self.sample.Add)
        self.assertIsNot(self.sample.Add, automation.CreateObject("HostingSample.Sample").Add)
        self.assertEqual(self.sample._call("add", 2, b=3), 5)
        self.sample._set("Name", "Zed")
        self.assertEqual(self.sample._get("NAME"), "Zed")
        self.assertFalse(hasattr(self.sample, "__length_hint__"))
        with self.assertRaises(AttributeError):
            self.sample._private = 1
        with self.assertRaises(TypeError):
            automation.Object()

    def test_members_show_their_signatures(self):
        self.assertEqual(self.sample.add.signature,
                         "Function Add(A As Long, [B As Long = 10]) As Long")
        self.assertEqual(repr(self.sample.add), "<automation member HostingSample.Sample.Add>")

    def test_optional_missing_and_keyword_arguments(self):
        cases = [
            (lambda: self.sample.Add(1), 11),
            (lambda: self.sample.Add(1, automation.Missing), 11),
            (lambda: self.sample.Add(1, b=4), 5),
            (lambda: self.sample.Describe(), "missing"),
            (lambda: self.sample.Describe(automation.Missing), "missing"),
            (lambda: self.sample.Describe("x"), "x"),
        ]
        for call, expected in cases:
            self.assertEqual(call(), expected)
        with self.assertRaises(TypeError):
            self.sample.Add(1, a=4)  # A given twice

    def test_by_reference_arguments_write_back(self):
        a, b = automation.Ref("left"), automation.Ref(7)
        self.sample.Swap(a, b)
        self.assertEqual((a.value, b.value), ("7", "left"))
        count = automation.Ref(41)
        self.sample.Increment(count)
        self.assertEqual(count.value, 42)
        # A plain value is taken too (the member works on a copy).
        self.assertIsNone(self.sample.Increment(41))

    def test_properties_get_put_and_object_assignment(self):
        self.assertEqual(self.sample.Name, "")
        self.sample.name = "Ann"
        self.assertEqual(self.sample.NAME, "Ann")
        child = self.sample.MakeChild("kid")
        self.assertIsInstance(child, automation.Object)
        self.sample.Child = child
        self.assertEqual(self.sample.Child, child)
        self.assertEqual(self.sample.Child.Label, "kid")
        self.assertEqual(child(), "kid")  # the default member
        self.sample.Child = automation.Nothing
        self.assertIs(self.sample.Child, automation.Nothing)

    def test_collections_index_count_and_iterate(self):
        bag = automation.CreateObject("HostingSample.Bag")
        for value in ("a", 2, None):
            bag.Add(value)
        self.assertEqual(len(bag), 3)
        self.assertEqual(list(bag), ["a", 2, None])
        self.assertEqual((bag(1), bag[0]), (2, "a"))
        with self.assertRaises(automation.AutomationError) as raised:
            bag[3]
        self.assertEqual(raised.exception.number, 9)
        with self.assertRaises(TypeError):
            len(self.sample)  # not a collection: no Count
        empty = automation.CreateObject("HostingSample.Bag")
        self.assertEqual((bool(bag), bool(empty), bool(self.sample)), (True, False, True))

    def test_errors_carry_number_description_and_source(self):
        with self.assertRaises(automation.AutomationError) as raised:
            self.sample.Fail(10002, "The AuctionType that was specified is inValid.")
        error = raised.exception
        self.assertEqual(error.number, 10002)
        self.assertEqual(error.description, "The AuctionType that was specified is inValid.")
        self.assertEqual(error.source, "HostingSample.Sample")
        cases = [
            (lambda: self.sample.NoSuchThing, 438),
            (lambda: self.sample.Add(), 449),
            (lambda: self.sample.Add(1, 2, 3), 450),
            (lambda: self.sample.Add("abc"), 13),
            (lambda: automation.CreateObject("Nobody.Home"), 429),
            (lambda: automation.CreateObject("Nobody.Home\udc80"), 429),
        ]
        for call, number in cases:
            with self.assertRaises(automation.AutomationError) as raised:
                call()
            self.assertEqual(raised.exception.number, number)
        with self.assertRaises(AttributeError):
            self.sample._private

    def test_a_name_without_a_member_is_an_attribute_error_too(self):
        self.assertFalse(hasattr(self.sample, "NoSuchThing"))
        self.assertTrue(hasattr(self.sample, "version"))
        self.assertEqual(getattr(self.sample, "NoSuchThing", "fallback"), "fallback")
        cases = [
            (lambda: self.sample.NoSuchThing, "NoSuchThing"),
            (lambda: setattr(self.sample, "NoSuchThing", 1), "NoSuchThing"),
            (lambda: setattr(self.sample, "Version", "2"), "Version"),  # no Property Let
        ]
        for action, name in cases:
            with self.assertRaises(automation.MemberNotFoundError) as raised:
                action()
            self.assertIsInstance(raised.exception, AttributeError)
            self.assertEqual(raised.exception.number, 438)
            self.assertIn(name, raised.exception.description)
        # The wrong thread is not taken for a missing name.
        errors = []

        def other():
            try:
                hasattr(self.sample, "NoSuchThing")
            except automation.AutomationError as e:
                errors.append(type(e))

        thread = threading.Thread(target=other)
        thread.start()
        thread.join()
        self.assertEqual(errors, [automation.AutomationError])

    def test_calls_from_another_thread_are_refused(self):
        self.sample.Name = "before"
        errors = []

        def other():
            try:
                self.sample.Name = "after"
            except automation.AutomationError as e:
                errors.append(e.number)

        thread = threading.Thread(target=other)
        thread.start()
        thread.join()
        self.assertEqual(errors, [-2147417842])
        self.assertEqual(self.sample.Name, "before")

        made = []
        thread = threading.Thread(
            target=lambda: made.append(automation.CreateObject("HostingSample.Sample").MakeChild("x")))
        thread.start()
        thread.join()
        with self.assertRaises(automation.AutomationError) as raised:
            self.sample.Child = made[0]
        self.assertEqual(raised.exception.number, -2147417842)
        self.assertIs(self.sample.Child, automation.Nothing)


class ValueMappingTest(SampleTestCase):
    def test_values_round_trip(self):
        when = datetime.datetime(2001, 3, 7, 14, 5, 9)
        cases = [
            (None, None),
            (True, True),
            (False, False),
            (-2147483648, -2147483648),
            (2.5, 2.5),
            ("tëxt €", "tëxt €"),
            (decimal.Decimal("12.3456"), decimal.Decimal("12.3456")),
            (decimal.Decimal("0.00005"), decimal.Decimal("0.00005")),
            (decimal.Decimal("-922337203685477.5808"), decimal.Decimal("-922337203685477.5808")),
            (b"\x00\xffab", b"\x00\xffab"),
            (bytearray(b"\x01\x02"), b"\x01\x02"),
            (memoryview(b"xyz")[1:], b"yz"),
            ("lone \ud800 surrogate \udfff", "lone \ud800 surrogate \udfff"),
            (when, when),
            (datetime.date(2001, 3, 7), datetime.datetime(2001, 3, 7)),
            (datetime.time(14, 5, 9), datetime.datetime(1899, 12, 30, 14, 5, 9)),
            ([1, "a", None], [1, "a", None]),
            ((1, (2, 3)), [1, [2, 3]]),
            (automation.Empty, None),
        ]
        for value, expected in cases:
            self.assertEqual(self.sample.Echo(value), expected, repr(value))
        self.assertIs(self.sample.Echo(automation.Null), automation.Null)
        self.assertIs(self.sample.Echo(automation.Nothing), automation.Nothing)
        with decimal.localcontext(decimal.Context(prec=3, traps=[decimal.Inexact])):
            self.assertEqual(self.sample.Echo(decimal.Decimal("123456.789")),
                             decimal.Decimal("123456.789"))
            self.assertEqual(self.sample.Twice(decimal.Decimal("123456.789")),
                             decimal.Decimal("246913.5780"))

    def test_texts_keep_every_character_wherever_it_sits(self):
        # A text becomes the narrowest str that holds it: a wider character
        # anywhere must widen it, and plain ASCII must stay ASCII.
        texts = ["x" * length for length in range(10)]
        for wide in ("é", "€", "\U0001F600", "\udc00"):
            for length in range(1, 10):
                texts += ["a" * at + wide + "b" * (length - at - 1) for at in range(length)]
        for text in texts:
            echoed = self.sample.Echo(text)
            self.assertEqual(echoed, text, repr(text))
            self.assertEqual(echoed.isascii(), text.isascii(), repr(text))

    def test_arrays_and_currency_reach_the_members(self):
        self.assertEqual(self.sample.Total([1, 2.5, "3"]), 6.5)
        self.assertEqual(self.sample.Range(3), [1, 2, 3])
        self.assertEqual(self.sample.Twice(decimal.Decimal("1.25")), decimal.Decimal("2.5000"))

    def test_ints_beyond_a_long_become_what_the_parameter_wants(self):
        Decimal = decimal.Decimal
        cases = [
            (lambda: self.sample.Twice(10**12), Decimal("2000000000000")),  # Currency
            (lambda: self.sample.Pair(b=10**12), "0,1000000000000"),       # String
            # A Variant: the first of LongLong, Decimal and Double that
            # holds it exactly.
            (lambda: self.sample.Echo(10**12), 10**12),
            (lambda: self.sample.Echo(2**63 - 1), 2**63 - 1),
            (lambda: self.sample.Echo(-2**63), -2**63),
            (lambda: self.sample.Echo(2**63), Decimal(2**63)),
            (lambda: self.sample.Echo(2**96 - 1), Decimal(2**96 - 1)),
            (lambda: self.sample.Echo(2**96), float(2**96)),
            (lambda: self.sample.Total([10**12, 1]), 1e12 + 1),
            (lambda: automation.Ref(10**12).value, 10**12),
            # LongLong and Decimal parameters.
            (lambda: self.sample.Successor(2**53), 2**53 + 1),
            (lambda: self.sample.Successor(-2**63), -2**63 + 1),
            (lambda: self.sample.Successor(7), 8),
            (lambda: self.sample.Exact(2**96 - 1), Decimal(2**96 - 1)),
            (lambda: self.sample.Exact(Decimal("-7.9228162514264337593543950335")),
             Decimal("-7.9228162514264337593543950335")),
            (lambda: self.sample.Exact(Decimal("1.50")), Decimal("1.50")),
            (lambda: self.sample.Exact(Decimal("1E+3")), Decimal("1000")),
            (lambda: self.sample.Exact(Decimal("2." + "0" * 40)), Decimal("2")),
            (lambda: self.sample.Exact(0.1), Decimal("0.1")),
        ]
        for call, expected in cases:
            got = call()
            self.assertEqual((got, type(got)), (expected, type(expected)))
        cases = [
            (lambda: self.sample.Add(2**31), "does not fit in a Long"),
            (lambda: self.sample.Add(-2**31 - 1), "does not fit in a Long"),
            (lambda: self.sample.Twice(10**15), "does not fit in a Currency"),
            (lambda: self.sample.Echo(2**96 + 1), "nor exactly in a Double"),
            (lambda: self.sample.Echo(10**400), "nor exactly in a Double"),
            (lambda: self.sample.Successor(2**63), "does not fit in a LongLong"),
            (lambda: self.sample.Successor(2**63 - 1), "Overflow"),
            (lambda: self.sample.Exact(2**96), "does not fit in a Decimal"),
            (lambda: self.sample.Exact(Decimal("79228162514264337593543950336")),
             "does not fit exactly in a Decimal"),
            (lambda: self.sample.Echo(Decimal("0.000149999999999999999999999999999")),
             "does not fit exactly in a Decimal"),
        ]
        for call, text in cases:
            with self.assertRaises(automation.AutomationError) as raised:
                call()
            self.assertEqual(raised.exception.number, 6)
            self.assertIn(text, raised.exception.description)

    def test_unmappable_values_are_refused(self):
        with self.assertRaises(TypeError):
            self.sample.Echo(object())
        for amount in ("1e30", "1e999999", "-Infinity", "NaN", "sNaN"):
            with self.assertRaises(automation.AutomationError) as raised:
                self.sample.Echo(decimal.Decimal(amount))
            self.assertEqual(raised.exception.number, 6, amount)
        deep = []
        for _ in range(100000):
            deep = [deep]
        itself = []
        itself.append(itself)
        for value in (deep, itself):
            with self.assertRaises(RecursionError):
                self.sample.Echo(value)

    def test_fixed_clock_and_locale(self):
        clock = automation.FixedClock(datetime.datetime(2001, 3, 7, 10, 0, 0))
        automation.set_clock(clock)
        try:
            self.assertEqual(self.sample.Today, datetime.datetime(2001, 3, 7, 10, 0, 0))
            clock.advance(90)
            self.assertEqual(self.sample.Today, datetime.datetime(2001, 3, 7, 10, 1, 30))
        finally:
            automation.set_clock(None)
        self.assertNotEqual(self.sample.Today.year, 2001)
        automation.set_locale("de-DE")
        try:
            self.assertEqual(automation.get_locale(), "de-DE")
            self.assertEqual(self.sample.Describe(12.5), "12,5")
        finally:
            automation.set_locale("en-US")
        self.assertEqual(self.sample.Describe(12.5), "12.5")


class LifetimeTest(SampleTestCase):
    def test_library_can_unload_once_its_last_object_is_gone(self):
        child = self.sample.MakeChild("c")
        del self.sample
        self.assertFalse(automation.can_unload(SAMPLE))
        del child
        self.assertTrue(automation.can_unload(SAMPLE))


class RegistryTest(SampleTestCase):
    def test_register_then_unregister_leaves_the_registry_as_it_was(self):
        before = "# kept\nclass\t{1}\tOther.Thing\tApartment\t/opt/other.so\n"
        with open(self.registry, "w") as f:
            f.write(before)
        automation.register_library(SAMPLE)
        automation.unregister_library(SAMPLE)
        with open(self.registry) as f:
            self.assertEqual(f.read(), before)
        with self.assertRaises(automation.AutomationError) as raised:
            automation.CreateObject("HostingSample.Sample")
        self.assertEqual(raised.exception.number, 429)
        self.assertIn("HostingSample.Sample", raised.exception.description)


class BuildRegistryTest(unittest.TestCase):
    """What the build registered is found without any set-up."""

    def test_vendaro_classes_are_creatable(self):
        auction = automation.CreateObject("Vendaro.Auction")
        self.assertEqual(repr(auction), "<automation.Object Vendaro.Auction>")
        self.assertIs(auction.Configure("auction.db"), True)
        self.assertEqual(auction.Version, "1.1.9")
        catalog = auction.Catalog
        self.assertIsInstance(catalog, automation.Object)
        self.assertNotEqual(catalog, auction.Catalog)
        self.assertEqual(catalog.GetIncrement(250), 10)
        self.assertEqual(catalog.GetIncrement(10**12), 100)  # a Double parameter
        slots = [(i, slot, name) for i, slot, name, _ in automation.members(auction)]
        self.assertEqual(slots[:6], [("_Auction", 7, "Configure"), ("_Auction", 8, "Catalog"),
                                     ("_Auction", 9, "Contacts"), ("_Auction", 10, "TimeToClose"),
                                     ("_Auction", 11, "Bidding"), ("_Auction", 12, "Version")])
        self.assertEqual(slots[6], ("_IAuction", 7, "DB"))
        # A Bidding without its gateway refuses the call instead of answering.
        with self.assertRaises(automation.AutomationError) as raised:
            automation.CreateObject("Vendaro.Bidding").MakeBid(1, 2, 3.0, automation.Ref(5))
        self.assertEqual(raised.exception.number, 91)  # object variable not set


if __name__ == "__main__":
    unittest.main()
