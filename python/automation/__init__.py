"""Create automation components by programmatic identifier and call them by
name.

The compiled half is automation._automation (CreateObject, late binding,
values); automation._support holds the error types and rows, and
automation.dbapi is a DB-API 2.0 driver over the data layer."""

from automation._automation import *  # noqa: F401,F403
