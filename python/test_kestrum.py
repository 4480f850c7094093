"""Kestrum's Utils and sqlUtils from a script, through the build's registry."""

import datetime
import decimal
import unittest

import automation


class KestrumUtilsTest(unittest.TestCase):
    def setUp(self):
        self.utils = automation.CreateObject("Kestrum.Utils")

    def test_results_match_the_early_bound_helpers(self):
        cases = [
            (lambda: self.utils.SoundsLike("Tymczak"), "T520"),
            (lambda: self.utils.English(decimal.Decimal("1234.56")),
             "one thousand two hundred thirty-four and 56/100"),
            (lambda: self.utils.English(decimal.Decimal("-922337203685477.5808")),
             "negative nine hundred twenty-two trillion three hundred thirty-seven billion "
             "two hundred three million six hundred eighty-five thousand four hundred "
             "seventy-seven and 5808/10000"),
            (lambda: self.utils.English(10**12), "one trillion exactly"),  # an int as Currency
            (lambda: self.utils.RomanFromNumeric(1994), "MCMXCIV"),
            (lambda: self.utils.romantonumeric("MMMM"), 4000),
            (lambda: self.utils.AlphaNumbers("1-800-FLOWERS"), "18003569377"),
            (lambda: self.utils.Swap("aaa", "aa", "xa"), "xxa"),
            (lambda: self.utils.IsValidIPHost("mail.server.de"), True),
            (lambda: self.utils.IsNothing([0, "", None]), True),
            (lambda: self.utils.Direction("out"), 2),
            (lambda: self.utils.GenderType(1), "Female"),
            (lambda: self.utils.FileExtension("C:\\dir\\report.final.TXT"), "TXT"),
            (lambda: self.utils.IsLeapYear(datetime.date(2004, 6, 1)), True),
        ]
        for call, expected in cases:
            self.assertEqual(call(), expected)

    def test_by_reference_write_backs(self):
        accuracy = automation.Ref(200)
        self.assertEqual(self.utils.SoundsLike("Robert", accuracy), "R163000000")
        self.assertEqual(accuracy.value, 9)

        char = automation.Ref("bravo")
        self.assertEqual(self.utils.AscSeq(char), 1)
        self.assertEqual(char.value, "B")

        message, delimiter = automation.Ref("  the QUICK   brown fox "), automation.Ref("")
        self.assertEqual(self.utils.CapitaliseWords(message, delimiter), "The Quick Brown Fox")
        self.assertEqual((message.value, delimiter.value), ("the QUICK brown fox", " "))

        clock = automation.FixedClock(datetime.datetime(2026, 12, 22, 15, 4, 5))
        automation.set_clock(clock)
        try:
            when = automation.Ref("")
            self.assertEqual(self.utils.Greeting(when), "Good afternoon")
            # The time of day alone: a Date on the zero day.
            self.assertEqual(when.value, datetime.datetime(1899, 12, 30, 15, 4, 5))
        finally:
            automation.set_clock(None)

    def test_read_only_references_stay_as_they_were(self):
        text, removable = automation.Ref("(555) 123"), automation.Ref("() ")
        self.assertEqual(self.utils.RemoveChars(text, removable), "555123")
        self.assertEqual((text.value, removable.value), ("(555) 123", "() "))
        number = automation.Ref(2)
        self.assertEqual(self.utils.Direction(number), "Out")
        self.assertEqual(number.value, 2)

    def test_errors_carry_their_numbers(self):
        with self.assertRaises(automation.AutomationError) as raised:
            self.utils.AscSeq(automation.Ref(""))
        self.assertEqual(raised.exception.number, 5)
        with self.assertRaises(automation.AutomationError) as raised:
            self.utils.TrimSpaces("x" * 32768)
        self.assertEqual(raised.exception.number, 6)

    def test_get_token_remembers_the_rest_per_object(self):
        other = automation.CreateObject("Kestrum.Utils")
        self.assertEqual(self.utils.GetToken("a,b", ","), "a")
        self.assertEqual(other.GetToken("x;y", ";"), "x")
        self.assertEqual(self.utils.GetToken("", ","), "b")
        self.assertEqual(other.GetToken("", ";"), "y")


class KestrumSqlUtilsTest(unittest.TestCase):
    def test_literals(self):
        sql = automation.CreateObject("Kestrum.sqlUtils")
        moment = datetime.datetime(2001, 3, 7, 14, 5, 9)
        self.assertEqual(sql.PrepSQL("it's"), "it''s")
        self.assertEqual(sql.SQLDate(moment), "'03/07/2001'")
        self.assertEqual(sql.SQLDate(automation.Null, "ACCESS"), "##")
        self.assertEqual(sql.sqlDateTime(moment), "03/07/2001 14:05:09")
        self.assertEqual(sql.sqlTimeOnly("hello"), "")


if __name__ == "__main__":
    unittest.main()
