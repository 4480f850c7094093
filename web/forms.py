"""The site's forms. Every form carries a CSRF token (Flask-WTF); the limits
here are checked again by the server whatever the browser did."""
import math

from flask_wtf import FlaskForm
from flask_wtf.file import FileField, FileRequired
from wtforms import (DecimalField, IntegerField, PasswordField, SelectField, StringField,
                     TextAreaField)
from wtforms.validators import (EqualTo, InputRequired, Length, NumberRange, Optional, Regexp,
                                ValidationError)

MAX_AMOUNT = 1_000_000_000


def finite(form, field):
    if field.data is not None and not math.isfinite(field.data):
        raise ValidationError("Enter an amount.")


def no_nul(form, field):
    if field.data and "\0" in field.data:
        raise ValidationError("The text holds a character that is not allowed.")


class SignUpForm(FlaskForm):
    email = StringField("E-mail address", [
        InputRequired(), Regexp(r"^[^@\s]+@[^@\s]+$", message="Enter an e-mail address."),
        Length(max=100), no_nul])
    password = PasswordField("Password", [InputRequired(), Length(min=10, max=200)])
    confirm = PasswordField("Password again",
                            [InputRequired(), EqualTo("password", "The passwords differ.")])


class SignInForm(FlaskForm):
    email = StringField("E-mail address", [InputRequired(), Length(max=100), no_nul])
    password = PasswordField("Password", [InputRequired(), Length(max=200)])


class BidForm(FlaskForm):
    amount = DecimalField("Your bid ($)", [InputRequired("Enter an amount."),
                                           NumberRange(0.01, MAX_AMOUNT), finite], places=2)


class MaximumForm(FlaskForm):
    maximum = DecimalField("Your maximum ($)", [InputRequired("Enter an amount."),
                                                NumberRange(0.01, MAX_AMOUNT), finite], places=2)


class ListingRulesForm(FlaskForm):
    """Left empty, a rule is off."""
    soft_close = IntegerField("Soft close (minutes, 0 for none)",
                              [Optional(), NumberRange(0, 2**31 - 1)], default=0)
    buy_now = DecimalField("Buy It Now price ($, 0 for none)",
                           [Optional(), NumberRange(0, MAX_AMOUNT), finite], places=2, default=0)


class EmptyForm(FlaskForm):
    """A button that posts: only the CSRF token."""


class SellForm(ListingRulesForm):
    category = SelectField("Category", coerce=int, validators=[InputRequired()])
    name = StringField("Title", [InputRequired(), Length(max=100), no_nul])
    description = TextAreaField("Description", [Length(max=4000), no_nul])
    price = DecimalField("Starting price ($)", [InputRequired(), NumberRange(0.01, MAX_AMOUNT),
                                                finite], places=2)
    reserve = DecimalField("Reserve price ($, 0 for none)",
                           [InputRequired(), NumberRange(0, MAX_AMOUNT), finite], places=2,
                           default=0)
    days = IntegerField("Days to run", [InputRequired(), NumberRange(1, 30)], default=7)
    quantity = IntegerField("Quantity", [InputRequired(), NumberRange(1, 1000)], default=1)


class PhotoForm(FlaskForm):
    photo = FileField("Photo (JPEG, PNG or WebP, up to 5 MB)", [FileRequired()])


class CategoryForm(FlaskForm):
    parent = SelectField("Parent", coerce=int)
    name = StringField("Name", [InputRequired(), Length(max=50), no_nul])


class CloseAccountForm(FlaskForm):
    contact = IntegerField("Contact number", [InputRequired(), NumberRange(1, 2**31 - 1)])


class RenameCategoryForm(FlaskForm):
    category = SelectField("Category", coerce=int)
    name = StringField("New name", [InputRequired(), Length(max=50), no_nul])


class DeleteCategoryForm(FlaskForm):
    category = SelectField("Category", coerce=int)
