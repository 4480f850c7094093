"""Every auction type with the items listed in it, from one hierarchical
query built by Kestrum's adoUtils.Datashape: each type row carries its items
in the column ChildItems.

    python3 categories.py [DATA-SOURCE]
"""
import sys

import automation


def categories(dsn):
    """[(type name, [item names])], types and items in name order."""
    ado = automation.CreateObject("Kestrum.adoUtils")
    ado.ConnectDSN(dsn)
    types = automation.CreateObject("Data.Recordset")
    if not ado.Datashape(types, "AuctionTypes", "AuctionItems", "CatID", "CatID",
                         "Name", "Name", "", "", "CatID|Name", "ItemID|Name|CatID"):
        raise SystemExit("the shape query failed on " + dsn)
    result = []
    while not types.EOF:
        items = types("ChildItems").Value
        names = []
        while not items.EOF:
            names.append(items("Name").Value)
            items.MoveNext()
        result.append((types("Name").Value, names))
        types.MoveNext()
    return result


def main(dsn):
    for type_name, items in categories(dsn):
        print(type_name)
        for name in items:
            print("    " + name)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "Provider=SQLite;Data Source=auction.db")
