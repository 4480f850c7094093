"""The auction web site as a Flask application: create_app(dsn, ...) gives the
WSGI application that gunicorn serves (web/__main__.py).

Each request makes its own Store, and with it its own Vendaro objects, on the
thread that serves it: the service's objects refuse calls from other threads.
Signed-in visitors act only as their own contact; every POST redirects."""
import base64
import hashlib
import math
import os
import secrets
import time
import types
from datetime import datetime

import argon2
from flask import (Flask, flash, g, jsonify, redirect, render_template, request, session,
                   url_for)
from flask.sessions import SecureCookieSessionInterface
from flask_login import (LoginManager, UserMixin, current_user, login_required, login_user,
                         logout_user)
from flask_wtf.csrf import CSRFError, CSRFProtect
from werkzeug.middleware.proxy_fix import ProxyFix
from werkzeug.routing import IntegerConverter

from automation import AutomationError, Ref

from . import forms
from .photos import MAX_PHOTO_BYTES, encode_photo
from .store import Store, rows

PAGE_SIZE = 25
MAX_PHOTOS = 5

CSP = ("default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
       "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'")


class Refused(Exception):
    """A request the visitor may not make: shown as a page of its own."""

    def __init__(self, status, message, title=None):
        super().__init__(message)
        self.status = status
        self.message = message
        self.title = title or ("Not allowed" if status == 403 else "Not found")


class IdConverter(IntegerConverter):
    """A row number in a path: what a Long holds, so a longer one is not found."""

    def __init__(self, url_map):
        super().__init__(url_map, min=0, max=2**31 - 1)


class CookiesSecureOverHttps(SecureCookieSessionInterface):
    def get_cookie_secure(self, app):
        return request.is_secure


class Account(UserMixin):
    def __init__(self, row, operator):
        self.id = str(row["accountid"])
        self.contact_id = row["contactid"]
        self.email = row["email"]
        self.is_operator = operator


class SignInLimiter:
    """Failed sign-ins per account and per address over a sliding window,
    kept in the database so that every server process counts the same."""

    def __init__(self, per_account=5, per_address=20, window=900):
        self.per_account = per_account
        self.per_address = per_address
        self.window = window

    def blocked(self, store, email, address):
        since = time.time() - self.window
        return (store.recent_failures("account:" + email, since) >= self.per_account or
                store.recent_failures("address:" + address, since) >= self.per_address)

    def failed(self, store, email, address):
        now = time.time()
        for subject in ("account:" + email, "address:" + address):
            store.add_failure(subject, now, now - self.window)

    def succeeded(self, store, email):
        store.forget_failures("account:" + email)


class ShortCache:
    """One value, made again once it is SECONDS old. Shared by a process's
    serving threads; two threads may both make it, which costs only time."""

    def __init__(self, seconds):
        self.seconds = seconds
        self.entry = (0.0, None)  # (good until, value): replaced whole, never torn

    def get(self, make):
        until, value = self.entry
        if time.monotonic() < until:
            return value
        value = make()
        self.entry = (time.monotonic() + self.seconds, value)
        return value

    def clear(self):
        self.entry = (0.0, None)


def money(amount):
    return "${:,.2f}".format(amount)


ITEM_SHOWN = ("ID", "Name", "Description", "AuctionTypeName", "Price", "NextBidAmount", "NumBids",
              "HasReserve", "HasBids", "Reserve", "Closes", "TimeToClose", "IsClosed")


def item_facts(item):
    """What the item page shows of an Item, read once: every read of one of
    its properties is a call into the service."""
    return types.SimpleNamespace(**{name: getattr(item, name) for name in ITEM_SHOWN})


def seconds_left(closes):
    return max(0, int((closes - datetime.now()).total_seconds()))


def item_summary(row, auction):
    """The list-page view of an item row, without a query of its own."""
    has_bids = row["numberofbids"] != 0
    return {
        "id": row["itemid"], "name": row["name"],
        # The item page's path, formatted: a list links many, and building
        # each through the router would be half the cost of rendering it.
        "url": "%s/item/%d" % (request.script_root, row["itemid"]),
        "price": row["currentprice"] if has_bids else row["price"],
        "bids": row["numberofbids"], "closes": row["closes"],
        "closed": row["closes"] < datetime.now().replace(microsecond=0),
        "time_left": auction.TimeToClose(row["closes"]),
    }


def create_app(dsn, secret_key, operators=(), behind_proxy=False):
    app = Flask(__name__)
    app.url_map.converters["id"] = IdConverter
    app.config.update(
        SECRET_KEY=secret_key,
        SESSION_COOKIE_HTTPONLY=True,
        SESSION_COOKIE_SAMESITE="Lax",
        MAX_CONTENT_LENGTH=MAX_PHOTO_BYTES + 64 * 1024,
        WTF_CSRF_TIME_LIMIT=None,
        WTF_CSRF_SSL_STRICT=True,
        # Static files are linked with a digest of their content (below):
        # browsers keep them a year and fetch a changed one at once.
        SEND_FILE_MAX_AGE_DEFAULT=365 * 86400,
    )
    static_versions = {}
    for name in os.listdir(app.static_folder):
        with open(os.path.join(app.static_folder, name), "rb") as f:
            static_versions[name] = hashlib.sha256(f.read()).hexdigest()[:12]

    @app.url_defaults
    def static_version(endpoint, values):
        if endpoint == "static" and values.get("filename") in static_versions:
            values["v"] = static_versions[values["filename"]]

    app.session_interface = CookiesSecureOverHttps()
    app.jinja_env.filters["money"] = money
    if behind_proxy:
        # The front proxy's X-Forwarded-For and -Proto: addresses for the
        # sign-in limit and Secure cookies over HTTPS.
        app.wsgi_app = ProxyFix(app.wsgi_app, x_for=1, x_proto=1, x_host=1)
    CSRFProtect(app)
    hasher = argon2.PasswordHasher(type=argon2.Type.ID)
    no_account = hasher.hash(secrets.token_hex(16))
    limiter = SignInLimiter()
    types_cache = ShortCache(2)
    operators = {e.lower() for e in operators}
    login = LoginManager(app)
    login.login_view = "sign_in"
    login.login_message = "Sign in to go on."

    def store():
        if "store" not in g:
            g.store = Store(dsn)
        return g.store

    @login.user_loader
    def load_account(account_id):
        try:
            row = store().account(int(account_id))
        except ValueError:
            return None
        return Account(row, row["email"].lower() in operators) if row else None

    def load_item(item_id):
        item = store().auction.Catalog.GetItemData(item_id)
        if not item:
            raise Refused(404, "There is no item %d." % item_id)
        return item

    def seller_of(item):
        found = list(rows(item.Contact))
        return found[0] if found else None

    def require_seller(item):
        seller = seller_of(item)
        if seller is None or seller["contactid"] != current_user.contact_id:
            raise Refused(403, "Only the seller of this item can do that.")

    def require_operator():
        if not current_user.is_operator:
            raise Refused(403, "Only an operator can do that.")

    @app.after_request
    def security_headers(response):
        response.headers["Content-Security-Policy"] = CSP
        response.headers["X-Frame-Options"] = "DENY"
        response.headers["Referrer-Policy"] = "same-origin"
        response.headers["X-Content-Type-Options"] = "nosniff"
        if current_user.is_authenticated:
            response.headers.setdefault("Cache-Control", "private, no-store")
        return response

    @app.errorhandler(Refused)
    def refused(error):
        return render_template("message.html", title=error.title, message=error.message), \
            error.status

    @app.errorhandler(CSRFError)
    def csrf_refused(error):
        return render_template("message.html", title="Form expired",
                               message="The form was not sent from this site, or it has "
                               "expired. Reload the page and try again."), 400

    @app.errorhandler(404)
    def not_found(error):
        return render_template("message.html", title="Not found",
                               message="There is no such page."), 404

    @app.errorhandler(405)
    def wrong_method(error):
        return render_template("message.html", title="Not allowed",
                               message="That page does not take this request."), 405

    @app.errorhandler(413)
    def too_large(error):
        return render_template("message.html", title="Too large",
                               message="The upload is larger than 5 MB."), 413

    @app.errorhandler(AutomationError)
    def service_error(error):
        app.logger.error("auction service error %d: %s", error.number, error.description)
        return render_template("message.html", title="Service unavailable",
                               message="The auction could not answer just now (error %d). "
                               "Try again shortly." % error.number), 503

    @app.context_processor
    def layout():
        return {"signed_in": current_user.is_authenticated, "user": current_user}

    # -- browsing -----------------------------------------------------------

    def browsing_categories(cat_id=0):
        """The type tree for the browsing pages, read again at most every few
        seconds (or when CAT_ID is not in it): another process's changes show
        that much later there."""
        found = types_cache.get(lambda: store().categories())
        if cat_id and cat_id not in found.by_id:
            types_cache.clear()
            found = types_cache.get(lambda: store().categories())
        return found

    @app.get("/")
    def home():
        categories = browsing_categories()
        tops = [dict(t, children=categories.children(t["catid"]))
                for t in categories.children(0)]
        soon = [item_summary(r, store().auction) for r in store().ending_soon(10)]
        return render_template("home.html", title="Auction", tops=tops, items=soon,
                               photos=store().first_photos([i["id"] for i in soon]))

    @app.get("/type/<id:cat_id>")
    def category(cat_id):
        categories = browsing_categories(cat_id)
        if cat_id not in categories.by_id:
            raise Refused(404, "There is no category %d." % cat_id)
        page = request.args.get("page", 1, type=int)
        cat_ids = categories.subtree(cat_id)
        total = store().count_items(cat_ids)
        pages = max(1, math.ceil(total / PAGE_SIZE))
        if not 1 <= page <= pages:
            raise Refused(404, "There is no page %d of this category." % page)
        listed = [item_summary(row, store().auction)
                  for row in store().items_page(cat_ids, (page - 1) * PAGE_SIZE, PAGE_SIZE)]
        return render_template("category.html", title=categories.by_id[cat_id]["name"],
                               cat_id=cat_id, items=listed, page=page, pages=pages, total=total,
                               children=categories.children(cat_id),
                               photos=store().first_photos([i["id"] for i in listed]))

    @app.get("/item/<id:item_id>")
    def item_page(item_id):
        live = load_item(item_id)
        seller = seller_of(live)
        item = item_facts(live)
        me = current_user.contact_id if current_user.is_authenticated else None
        rules = store().listing_rules(item_id)
        # A purchase closes the auction at its own second, which may not have passed.
        closed = bool(item.IsClosed or rules["ended"])
        # Whose the accepted bids are matters only to the signed-in and once closed.
        accepted = [{"amount": b["amount"], "mine": b["contactid"] == me,
                     "won": bool(b["successful"])} for b in rows(live.Bids)] \
            if me is not None or closed else []
        winner = next((b for b in accepted if b["won"]), None) if closed else None
        # What a refused form left for this page: what was typed and why. A
        # visitor without one gets no session (nor a cookie) from this page.
        kept = session.pop("kept_form", None) if "kept_form" in session else None
        if not kept or kept.get("item") != item_id:
            kept = {"form": None}
        is_seller = me is not None and seller is not None and seller["contactid"] == me
        bidder = me is not None and not is_seller
        maximum = store().own_maximum(item_id, me) if bidder else None
        return render_template(
            "item.html", title=item.Name, item=item, seller=seller, history=store().history(item_id),
            closed=closed, winner=winner, kept=kept, rules=rules,
            leading=store().proxy.IsLeading(item_id, me)
            if maximum is not None or bidder and any(b["mine"] for b in accepted) else None,
            maximum=maximum,
            placed=store().placed_bids(item_id, me) if me else [],
            is_seller=is_seller, button=forms.EmptyForm() if me is not None else None,
            photo_form=forms.PhotoForm() if is_seller else None,
            rules_form=forms.ListingRulesForm(formdata=None) if is_seller else None,
            photos=store().photo_ids(item_id), max_photos=MAX_PHOTOS,
            reserve_met=item.HasBids and item.Price > item.Reserve,
            seconds_left=seconds_left(item.Closes))

    @app.get("/item/<id:item_id>/live")
    def item_live(item_id):
        item = load_item(item_id)
        ended = bool(store().listing_rules(item_id)["ended"])
        return jsonify(price=money(item.Price), next=money(item.NextBidAmount), bids=item.NumBids,
                       closed=bool(item.IsClosed) or ended, ended=ended,
                       seconds_left=seconds_left(item.Closes))

    # -- bidding ------------------------------------------------------------

    def refuse(form_name, item_id, typed, errors):
        """Back to the item page's form, which shows what was typed and, beside
        each field, why it was refused."""
        session["kept_form"] = {"form": form_name, "item": item_id, "typed": typed,
                                "errors": errors}
        return redirect(url_for("item_page", item_id=item_id) + "#%s-form" % form_name)

    def typed(*names):
        return {name: (request.form.get(name) or "")[:40] for name in names}

    def first_errors(form, *names):
        return {name: form[name].errors[0] for name in names if form[name].errors}

    @app.post("/item/<id:item_id>/bid")
    @login_required
    def bid(item_id):
        load_item(item_id)
        form = forms.BidForm()
        if not form.validate_on_submit():
            return refuse("bid", item_id, typed("amount"), first_errors(form, "amount"))
        problem = Ref("")
        bid_id = store().auction.Bidding.MakeBid(item_id, current_user.contact_id,
                                                 float(form.amount.data), problem)
        if problem.value:
            return refuse("bid", item_id, typed("amount"), {"amount": problem.value})
        flash("Bid %d placed. It counts once you accept it below." % bid_id)
        return redirect(url_for("item_page", item_id=item_id))

    @app.post("/item/<id:item_id>/maximum")
    @login_required
    def set_maximum(item_id):
        load_item(item_id)
        form = forms.MaximumForm()
        if not form.validate_on_submit():
            return refuse("maximum", item_id, typed("maximum"), first_errors(form, "maximum"))
        problem = Ref("")
        store().proxy.SetMaximum(item_id, current_user.contact_id, float(form.maximum.data),
                                 problem)
        if problem.value:
            return refuse("maximum", item_id, typed("maximum"), {"maximum": problem.value})
        if not store().proxy.IsLeading(item_id, current_user.contact_id):
            flash("Your maximum is set, but another bidder's is higher: you are outbid.")
        elif store().listing_rules(item_id)["ended"]:
            flash("Your maximum reached the Buy It Now price: you bought it.")
        else:
            flash("Your maximum is set: you lead.")
        return redirect(url_for("item_page", item_id=item_id))

    @app.post("/item/<id:item_id>/buy")
    @login_required
    def buy_now(item_id):
        load_item(item_id)
        problem = Ref("")
        store().proxy.BuyNow(item_id, current_user.contact_id, problem)
        if problem.value:
            # No field to stand beside, and the form is gone once the auction ends.
            flash("Not bought: " + problem.value, "error")
            return redirect(url_for("item_page", item_id=item_id))
        flash("You bought it: the auction has ended.")
        return redirect(url_for("item_page", item_id=item_id))

    def set_listing_rules(item_id, form):
        """The service's refusal, keyed by the field it is about, or {}."""
        problem = store().proxy.SetListingRules(item_id, current_user.contact_id,
                                                form.soft_close.data or 0,
                                                float(form.buy_now.data or 0))
        if not problem:
            return {}
        return {"soft_close" if "soft close" in problem else "buy_now": problem}

    @app.post("/item/<id:item_id>/rules")
    @login_required
    def listing_rules(item_id):
        require_seller(load_item(item_id))
        form = forms.ListingRulesForm()
        fields = ("soft_close", "buy_now")
        errors = (first_errors(form, *fields) if not form.validate_on_submit() else
                  set_listing_rules(item_id, form))
        if errors:
            return refuse("rules", item_id, typed(*fields), errors)
        flash("The listing rules are set.")
        return redirect(url_for("item_page", item_id=item_id))

    def own_bid(item_id, bid_id):
        found = list(rows(
            store().auction.Bidding.GetBid(bid_id)))
        if not found or found[0]["itemid"] != item_id:
            raise Refused(404, "There is no bid %d on this item." % bid_id)
        if found[0]["contactid"] != current_user.contact_id:
            raise Refused(403, "Only the bidder can accept or cancel their bid.")
        return found[0]

    @app.post("/item/<id:item_id>/bids/<id:bid_id>/accept")
    @login_required
    def accept(item_id, bid_id):
        own_bid(item_id, bid_id)
        store().auction.Bidding.AcceptBid(bid_id, current_user.contact_id)
        flash("Bid %d accepted." % bid_id)
        return redirect(url_for("item_page", item_id=item_id))

    @app.post("/item/<id:item_id>/bids/<id:bid_id>/cancel")
    @login_required
    def cancel(item_id, bid_id):
        own_bid(item_id, bid_id)
        store().auction.Bidding.CancelBid(bid_id, current_user.contact_id)
        flash("Bid %d cancelled." % bid_id)
        return redirect(url_for("item_page", item_id=item_id))

    @app.post("/item/<id:item_id>/settle")
    @login_required
    def settle(item_id):
        item = load_item(item_id)
        require_seller(item)
        store().auction.Bidding.ProcessBids(item_id)
        flash("Settled: the best acceptable bid is marked.")
        return redirect(url_for("item_page", item_id=item_id))

    # -- selling ------------------------------------------------------------

    def category_choices():
        return store().categories().choices()

    @app.route("/sell", methods=["GET", "POST"])
    @login_required
    def sell():
        form = forms.SellForm()
        form.category.choices = category_choices()
        if form.validate_on_submit():
            item_id = store().auction.Catalog.RegisterItem(
                current_user.contact_id, form.category.data, form.name.data,
                form.description.data or "", float(form.price.data), float(form.reserve.data),
                form.days.data, form.quantity.data)
            if form.soft_close.data or form.buy_now.data:
                errors = set_listing_rules(item_id, form)
                if errors:
                    # The item is listed; its page offers the rules again.
                    flash("Your item is listed, without the listing rules below.", "error")
                    return refuse("rules", item_id, typed("soft_close", "buy_now"), errors)
            flash("Your item is listed.")
            return redirect(url_for("item_page", item_id=item_id))
        return render_template("sell.html", title="Sell an item", form=form), \
            400 if request.method == "POST" else 200

    @app.post("/item/<id:item_id>/photos")
    @login_required
    def add_photo(item_id):
        item = load_item(item_id)
        require_seller(item)
        form = forms.PhotoForm()
        if not form.validate_on_submit():
            flash("Choose a photo to add.", "error")
        elif len(store().photo_ids(item_id)) >= MAX_PHOTOS:
            flash("An item has at most %d photos." % MAX_PHOTOS, "error")
        else:
            try:
                store().add_photo(item_id, *encode_photo(form.photo.data.read(MAX_PHOTO_BYTES + 1)))
                flash("Photo added.")
            except ValueError as error:
                flash(str(error), "error")
        return redirect(url_for("item_page", item_id=item_id) + "#photos")

    def photo_response(photo_id, column):
        found = store().photo(photo_id, column)
        if not found:
            raise Refused(404, "There is no photo %d." % photo_id)
        response = app.response_class(base64.b64decode(found["data"]),
                                      mimetype=found["mediatype"])
        response.headers["Cache-Control"] = "public, max-age=86400"
        return response

    @app.get("/photo/<id:photo_id>")
    def photo(photo_id):
        return photo_response(photo_id, "Photo")

    @app.get("/photo/<id:photo_id>/thumb")
    def thumbnail(photo_id):
        return photo_response(photo_id, "Thumbnail")

    # -- one's own ----------------------------------------------------------

    @app.get("/my/bids")
    @login_required
    def my_bids():
        return render_template("my_bids.html", title="My bids",
                               bids=store().bids_of_bidder(current_user.contact_id))

    @app.get("/my/items")
    @login_required
    def my_items():
        items = [item_summary(r, store().auction)
                 for r in store().items_of_seller(current_user.contact_id)]
        return render_template("my_items.html", title="My items", items=items,
                               photos=store().first_photos([i["id"] for i in items]))

    # -- accounts -----------------------------------------------------------

    @app.route("/signup", methods=["GET", "POST"])
    def sign_up():
        form = forms.SignUpForm()
        if form.validate_on_submit():
            email = form.email.data.strip()
            contact = store().contact_by_email(email)
            if contact is None:
                form.email.errors.append("No contact of the auction has this address.")
            elif store().account_of_contact(contact["contactid"]) is not None:
                form.email.errors.append("This contact has an account already: sign in.")
            else:
                store().add_account(contact["contactid"], email, hasher.hash(form.password.data))
                login_user(Account(store().account_by_email(email), email.lower() in operators))
                flash("Welcome: you are signed in.")
                return redirect(url_for("home"))
        return render_template("sign_up.html", title="Sign up", form=form), \
            400 if request.method == "POST" else 200

    @app.route("/signin", methods=["GET", "POST"])
    def sign_in():
        form = forms.SignInForm()
        if form.validate_on_submit():
            email = form.email.data.strip()
            address = request.remote_addr or ""
            if limiter.blocked(store(), email.lower(), address):
                form.email.errors.append("Too many failed attempts: wait a few minutes.")
                return render_template("sign_in.html", title="Sign in", form=form), 429
            row = store().account_by_email(email)
            try:
                # An unknown address costs a verification too, so that the
                # time taken does not tell which addresses have accounts.
                hasher.verify(row["passwordhash"] if row else no_account, form.password.data)
                if row is None:
                    raise argon2.exceptions.VerifyMismatchError()
            except argon2.exceptions.VerificationError:
                limiter.failed(store(), email.lower(), address)
                form.password.errors.append("The address or the password is wrong.")
            else:
                limiter.succeeded(store(), email.lower())
                if hasher.check_needs_rehash(row["passwordhash"]):
                    store().set_password_hash(row["accountid"], hasher.hash(form.password.data))
                session.clear()
                login_user(Account(row, row["email"].lower() in operators))
                target = request.args.get("next", "")
                # Only a path of this site: never an address elsewhere.
                if not target.startswith("/") or target.startswith("//") or "\\" in target:
                    target = url_for("home")
                return redirect(target)
        return render_template("sign_in.html", title="Sign in", form=form), \
            400 if request.method == "POST" else 200

    @app.post("/signout")
    def sign_out():
        logout_user()
        session.clear()
        return redirect(url_for("home"))

    # -- operators ----------------------------------------------------------

    def operator_forms():
        choices = category_choices()
        add, rename = forms.CategoryForm(), forms.RenameCategoryForm(prefix="rename")
        delete = forms.DeleteCategoryForm(prefix="delete")
        add.parent.choices = [(0, "(top level)")] + choices
        rename.category.choices = delete.category.choices = choices
        return add, rename, delete

    @app.route("/operator", methods=["GET"])
    @login_required
    def operator():
        require_operator()
        add, rename, delete = operator_forms()
        return render_template("operator.html", title="Operator", category_form=add,
                               rename_form=rename, delete_form=delete,
                               close_form=forms.CloseAccountForm())

    @app.post("/operator/categories")
    @login_required
    def add_category():
        require_operator()
        form = operator_forms()[0]
        if form.validate_on_submit():
            store().add_type(form.parent.data, form.name.data.strip())
            types_cache.clear()
            flash("Category added.")
        else:
            flash("The category needs a name and a parent.", "error")
        return redirect(url_for("operator"))

    @app.post("/operator/categories/rename")
    @login_required
    def rename_category():
        require_operator()
        form = operator_forms()[1]
        if form.validate_on_submit() and form.name.data.strip():
            store().rename_type(form.category.data, form.name.data.strip())
            types_cache.clear()
            flash("Category renamed.")
        else:
            flash("Choose a category and give it a new name.", "error")
        return redirect(url_for("operator"))

    @app.post("/operator/categories/delete")
    @login_required
    def delete_category():
        require_operator()
        form = operator_forms()[2]
        if not form.validate_on_submit():
            flash("Choose a category to delete.", "error")
            return redirect(url_for("operator"))
        cat_id = form.category.data
        name = dict(form.category.choices)[cat_id]
        store().delete_unused_type(cat_id)
        types_cache.clear()
        if cat_id in store().categories().by_id:
            users = store().type_users(cat_id)
            reasons = []
            if users["items"]:
                reasons.append("%d item%s listed in it" % (
                    users["items"], " is" if users["items"] == 1 else "s are"))
            if users["types"]:
                reasons.append("it holds %d other categor%s" % (
                    users["types"], "y" if users["types"] == 1 else "ies"))
            raise Refused(409, "%s cannot be deleted: %s." % (
                name, " and ".join(reasons) or "it is in use"), title="Not deleted")
        flash("Category %s deleted." % name)
        return redirect(url_for("operator"))

    @app.post("/operator/close")
    @login_required
    def close_account():
        require_operator()
        form = forms.CloseAccountForm()
        if not form.validate_on_submit():
            flash("Enter a contact number.", "error")
        elif store().contact(form.contact.data) is None:
            flash("There is no contact %d." % form.contact.data, "error")
        else:
            store().close_contact(form.contact.data)
            flash("The account of contact %d is closed." % form.contact.data)
        return redirect(url_for("operator"))

    return app
