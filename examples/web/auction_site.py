"""A small auction web site on the auction service, with nothing but Python's
standard library: the category tree, the items of a category, an item page
with its accepted bids, a bid form that shows the service's reason when a bid
is refused, and accept and settle actions.

    python3 auction_site.py [--db DATA-SOURCE] [--port PORT]

Every request is served on a thread of its own and creates its own
Vendaro.Auction there: the service's objects belong to the thread that made
them, and the service keeps nothing between calls.
"""
import argparse
import html
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import automation
from automation import AutomationError, Ref

MAX_FORM = 4096

PAGE = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>{title}</title>
<style>
body {{ font-family: sans-serif; margin: 2em auto; max-width: 52em; color: #222; }}
table {{ border-collapse: collapse; margin: 1em 0; }}
th, td {{ padding: .3em .8em; border-bottom: 1px solid #ddd; text-align: left; }}
td.amount {{ text-align: right; }}
.message {{ padding: .6em 1em; margin: 1em 0; border-radius: 4px; }}
.refused {{ background: #fde2e2; }} .done {{ background: #e2f5e2; }}
form {{ margin: .8em 0; }} input {{ width: 7em; }}
nav a {{ margin-right: 1em; }}
</style></head>
<body><nav><a href="/">Categories</a><a href="/items">All items</a></nav>
<h1>{title}</h1>
{body}
</body></html>
"""


def esc(value):
    return html.escape(str(value))


def money(amount):
    return "${:,.2f}".format(amount)


class BadRequest(Exception):
    pass


def whole_number(text, what):
    try:
        return int(text)
    except (TypeError, ValueError):
        raise BadRequest("%s must be a whole number" % what)


def amount(text, what):
    try:
        value = float(text)
    except (TypeError, ValueError):
        raise BadRequest("%s must be an amount" % what)
    if value != value or value in (float("inf"), float("-inf")):
        raise BadRequest("%s must be an amount" % what)
    return value


def records(rs):
    """Walks a recordset row by row."""
    while not rs.EOF:
        yield rs
        rs.MoveNext()


class Site:
    """The pages, for one request, on one root object of the service."""

    def __init__(self, dsn):
        self.auction = automation.CreateObject("Vendaro.Auction")
        self.auction.Configure(dsn)

    def categories(self):
        catalog = self.auction.Catalog

        def tree(rs):
            rows = []
            for row in records(rs):
                cat_id = row("CatID").Value
                rows.append('<li><a href="/type/%d">%s</a>%s</li>' % (
                    cat_id, esc(row("Name").Value), tree(catalog.GetSubAuctionTypes(cat_id))))
            return "<ul>%s</ul>" % "".join(rows) if rows else ""

        return "Categories", tree(catalog.GetTopLevelAuctionTypes()) or "<p>No categories.</p>"

    def items(self, cat_id=None):
        catalog = self.auction.Catalog
        if cat_id is None:
            title, rs = "All items", catalog.GetFeaturedItems()
        else:
            types = catalog.GetAuctionType(cat_id)
            if types.EOF:
                raise LookupError("There is no category %d." % cat_id)
            title = types("Name").Value
            rs = catalog.GetItemsInAuctionType(cat_id, True)
        rows = []
        for row in records(rs):
            item = catalog.GetItemData(row("ItemID").Value)
            rows.append('<tr><td><a href="/item/%d">%s</a></td><td class="amount">%s</td>'
                        '<td class="amount">%s</td><td class="amount">%d</td><td>%s</td></tr>' % (
                            item.ID, esc(item.Name), money(item.Price), money(item.NextBidAmount),
                            item.NumBids, "closed" if item.IsClosed else esc(item.TimeToClose)))
        if not rows:
            return title, "<p>No items here.</p>"
        return title, ("<table><tr><th>Item</th><th>Price</th><th>Next bid</th><th>Bids</th>"
                       "<th>Time left</th></tr>%s</table>" % "".join(rows))

    def item(self, item_id, message="", refused=False):
        item = self.auction.Catalog.GetItemData(item_id)
        if not item:  # Nothing: no such item
            raise LookupError("There is no item %d." % item_id)
        parts = []
        if message:
            parts.append('<p class="message %s" id="message">%s</p>' % (
                "refused" if refused else "done", esc(message)))
        parts.append('<p id="summary">In %s. Price <b id="price">%s</b>, next bid <b>%s</b>, '
                     '%s.</p><p>%s</p>' % (
                         esc(item.AuctionTypeName), money(item.Price), money(item.NextBidAmount),
                         "closed" if item.IsClosed else esc(item.TimeToClose) + " left",
                         esc(item.Description)))
        bids, winners = [], []
        for bid in records(item.Bids):
            won = bool(bid("Successful").Value)
            if won:
                winners.append("contact %d at %s" % (bid("ContactID").Value,
                                                     money(bid("Amount").Value)))
            bids.append('<tr><td>%d</td><td>%d</td><td class="amount">%s</td><td>%s</td>'
                        '<td>%s</td></tr>' % (bid("BidID").Value, bid("ContactID").Value,
                                              money(bid("Amount").Value),
                                              esc(bid("TimeStamp").Value), "yes" if won else ""))
        if winners:
            parts.append('<p id="winner">Winner: %s</p>' % esc(", ".join(winners)))
        parts.append("<h2>Accepted bids</h2>")
        parts.append('<table id="bids"><tr><th>Bid</th><th>Contact</th><th>Amount</th>'
                     '<th>Placed</th><th>Winning</th></tr>%s</table>' % "".join(bids)
                     if bids else "<p>No accepted bids yet.</p>")
        parts.append("""
<h2>Bid</h2>
<form method="post" action="/item/{id}/bid" id="bid-form">
  Contact <input name="contact" required> Amount <input name="amount" required>
  <button>Place bid</button></form>
<h2>Accept a bid</h2>
<form method="post" action="/item/{id}/accept" id="accept-form">
  Bid <input name="bid" required> Contact <input name="contact" required>
  <button>Accept</button></form>
<form method="post" action="/item/{id}/settle" id="settle-form">
  <button>Settle</button></form>""".format(id=item.ID))
        return "%d: %s" % (item.ID, item.Name), "\n".join(parts)

    def bid(self, item_id, form):
        contact = whole_number(form.get("contact"), "Contact")
        value = amount(form.get("amount"), "Amount")
        problem = Ref("")
        bid_id = self.auction.Bidding.MakeBid(item_id, contact, value, problem)
        if problem.value:
            return self.item(item_id, problem.value, refused=True)
        return self.item(item_id, "Bid %d placed; it counts once contact %d accepts it."
                         % (bid_id, contact))

    def accept(self, item_id, form):
        bid_id = whole_number(form.get("bid"), "Bid")
        contact = whole_number(form.get("contact"), "Contact")
        bidding = self.auction.Bidding
        bid = bidding.GetBid(bid_id)
        if bid.EOF or bid("ItemID").Value != item_id:
            return self.item(item_id, "There is no bid %d on this item." % bid_id, refused=True)
        bidding.AcceptBid(bid_id, contact)
        if not bidding.GetBid(bid_id)("Confirmed").Value:
            return self.item(item_id, "Bid %d is not contact %d's bid." % (bid_id, contact),
                             refused=True)
        return self.item(item_id, "Bid %d accepted." % bid_id)

    def settle(self, item_id):
        self.auction.Bidding.ProcessBids(item_id)
        return self.item(item_id, "Settled.")


def make_handler(dsn):
    class Handler(BaseHTTPRequestHandler):
        def route(self, method):
            path = urllib.parse.urlparse(self.path).path.strip("/").split("/")
            form = {}
            try:
                if method == "POST":
                    form = self.read_form()
                # Created here, on the thread serving this request.
                site = Site(dsn)
                if method == "GET" and path == [""]:
                    page = site.categories()
                elif method == "GET" and path == ["items"]:
                    page = site.items()
                elif method == "GET" and len(path) == 2 and path[0] == "type":
                    page = site.items(whole_number(path[1], "The category"))
                elif len(path) >= 2 and path[0] == "item":
                    item_id = whole_number(path[1], "The item")
                    action = path[2] if len(path) == 3 else None
                    if method == "GET" and len(path) == 2:
                        page = site.item(item_id)
                    elif method == "POST" and action == "bid":
                        page = site.bid(item_id, form)
                    elif method == "POST" and action == "accept":
                        page = site.accept(item_id, form)
                    elif method == "POST" and action == "settle":
                        page = site.settle(item_id)
                    else:
                        raise LookupError("There is no such page.")
                else:
                    raise LookupError("There is no such page.")
                self.reply(200, *page)
            except BadRequest as error:
                self.reply(400, "Bad request", "<p>%s</p>" % esc(error))
            except LookupError as error:
                self.reply(404, "Not found", "<p>%s</p>" % esc(error))
            except AutomationError as error:
                self.reply(500, "Error", "<p>Error %d: %s</p>" % (error.number,
                                                                  esc(error.description)))

        def read_form(self):
            try:
                length = int(self.headers.get("Content-Length") or 0)
            except ValueError:
                raise BadRequest("The request has no valid length")
            # The forms hold two short fields; nothing larger is read.
            if not 0 <= length <= MAX_FORM:
                raise BadRequest("The form is too large")
            body = self.rfile.read(length).decode("utf-8", errors="replace")
            return {k: v[0] for k, v in urllib.parse.parse_qs(body).items()}

        def reply(self, status, title, body):
            content = PAGE.format(title=esc(title), body=body).encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(content)))
            self.end_headers()
            self.wfile.write(content)

        def do_GET(self):
            self.route("GET")

        def do_POST(self):
            self.route("POST")

        def log_message(self, format, *args):
            pass

    return Handler


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--db", default="Provider=SQLite;Data Source=auction.db",
                        help="data source text of an auction database")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8000, help="0 picks a free port")
    args = parser.parse_args(argv)
    server = ThreadingHTTPServer((args.host, args.port), make_handler(args.db))
    print("Serving the auction on http://%s:%d/" % server.server_address[:2], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main(sys.argv[1:])
