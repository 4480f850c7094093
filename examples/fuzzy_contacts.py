"""Finds contacts whose name sounds like the one typed, with Kestrum's
Utils.SoundsLike over the Contacts table read through adoUtils.GetRS.
A contact's name is the part of the e-mail address before the "@", split at
dots ("pat.o'brien" is Pat O'Brien).

    python3 fuzzy_contacts.py DATA-SOURCE NAME
"""
import sys

import automation


def contacts(dsn):
    """(ContactID, Email) of every contact."""
    ado = automation.CreateObject("Kestrum.adoUtils")
    ado.ConnectDSN(dsn)
    rs = automation.CreateObject("Data.Recordset")
    if not ado.GetRS(rs, "SELECT ContactID, Email FROM Contacts ORDER BY ContactID"):
        raise SystemExit("cannot read the contacts of " + dsn)
    rows = []
    while not rs.EOF:
        rows.append((rs("ContactID").Value, rs("Email").Value))
        rs.MoveNext()
    return rows


def sounds_like(dsn, name):
    utils = automation.CreateObject("Kestrum.Utils")
    wanted = utils.SoundsLike(name)
    matches = []
    for contact_id, email in contacts(dsn):
        words = email.split("@")[0].split(".")
        if any(utils.SoundsLike(word) == wanted for word in words if word):
            matches.append((contact_id, email))
    return wanted, matches


def main(dsn, name):
    key, matches = sounds_like(dsn, name)
    print("%s sounds like %s:" % (name, key))
    for contact_id, email in matches:
        print("  %d  %s" % (contact_id, email))
    if not matches:
        print("  nobody")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    main(sys.argv[1], sys.argv[2])
