"""The amount line of a cheque, in words, with Kestrum's Utils.English.

    python3 cheque_words.py AMOUNT...
"""
import decimal
import sys

import automation


def cheque_line(utils, amount):
    """"One thousand two hundred thirty-four and 56/100 dollars"."""
    # English takes a Currency; a Decimal arrives as one, exactly.
    words = utils.English(decimal.Decimal(amount))
    line = words[:1].upper() + words[1:]
    if line.endswith(" exactly"):
        return line[:-len(" exactly")] + " dollars exactly"
    return line + " dollars"


def main(amounts):
    utils = automation.CreateObject("Kestrum.Utils")
    for amount in amounts:
        print("%12s  %s" % (amount, cheque_line(utils, amount)))


if __name__ == "__main__":
    main(sys.argv[1:] or ["1234.56", "1000.50", "12.345", "0.05"])
