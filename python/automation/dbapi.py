"""A DB-API 2.0 driver over the data layer (Data.Connection, Data.Command):

    from automation import dbapi
    with dbapi.connect("Provider=SQLite;Data Source=auction.db") as conn:
        cur = conn.cursor()
        cur.execute("SELECT Email FROM Contacts WHERE ContactID = ?", (1,))
        print(cur.fetchone())

Parameters are `?` on every engine (paramstyle "qmark") and are bound, never
spliced into the text. A transaction opens before the first statement that
is not a SELECT and lasts until commit() or rollback(); close() without
commit() rolls it back. Null reads as None. Failures raise the standard
exception classes below, each an automation.AutomationError carrying the
engine's code (.engine_code: a PostgreSQL SQLSTATE, SQLite's extended result
code as text) where the engine reported the failure.

Objects keep the apartment rule of the objects below them: use a connection
and its cursors on the thread that made them.
"""

from __future__ import annotations

import datetime
import time
from collections.abc import Iterator, Sequence
from typing import Any

from automation._automation import CreateObject, _execute, _execute_many, _fetch
from automation._support import AutomationError

apilevel = "2.0"
threadsafety = 1  # the module may be shared by threads, connections may not
paramstyle = "qmark"


class Warning(AutomationError):  # noqa: A001 (the name the standard gives)
    pass


class Error(AutomationError):
    pass


class InterfaceError(Error):
    pass


class DatabaseError(Error):
    pass


class DataError(DatabaseError):
    pass


class OperationalError(DatabaseError):
    pass


class IntegrityError(DatabaseError):
    pass


class InternalError(DatabaseError):
    pass


class ProgrammingError(DatabaseError):
    pass


class NotSupportedError(DatabaseError):
    pass


# SQLSTATE classes (their first two characters).
_SQLSTATE_CLASSES = {
    "0A": NotSupportedError,
    "08": OperationalError,
    "22": DataError,
    "23": IntegrityError,
    "25": InternalError,
    "2B": InternalError,
    "2D": InternalError,
    "40": OperationalError,
    "42": ProgrammingError,
    "53": OperationalError,
    "54": OperationalError,
    "55": OperationalError,
    "57": OperationalError,
    "58": OperationalError,
    "XX": InternalError,
}

# SQLite's primary result codes (the low byte of the extended ones).
_SQLITE_CLASSES = {
    1: ProgrammingError,  # SQL error: syntax, no such table or column
    2: InternalError,
    4: OperationalError,  # interrupted
    5: OperationalError,  # busy
    6: OperationalError,  # locked
    7: OperationalError,  # out of memory
    8: OperationalError,  # read-only
    10: OperationalError,  # I/O
    11: DatabaseError,  # corrupt
    13: OperationalError,  # full
    14: OperationalError,  # cannot open
    18: DataError,  # too big
    19: IntegrityError,  # constraint
    20: DataError,  # type mismatch
    21: InterfaceError,  # misuse
    25: DataError,  # bind range
    26: DatabaseError,  # not a database
}

# The data layer's own numbers and the platform's.
_NUMBER_CLASSES = {
    -1: InterfaceError,  # bad data source text
    -2: OperationalError,  # cannot connect
    -4: InterfaceError,  # closed
    -11: ProgrammingError,  # transaction state
    -12: ProgrammingError,  # bad argument, a wrong count of parameter values
    -13: OperationalError,  # connection lost
    6: DataError,  # overflow
    13: DataError,  # type mismatch
}


def _classify(error: AutomationError, provider: str) -> type[Error]:
    code = error.engine_code
    if code and provider == "SQLite":
        return _SQLITE_CLASSES.get(int(code) & 0xFF, DatabaseError)
    if code:
        return _SQLSTATE_CLASSES.get(code[:2], DatabaseError)
    return _NUMBER_CLASSES.get(error.number, DatabaseError)


def _translated(error: AutomationError, provider: str = "") -> Error:
    cls = _classify(error, provider)
    return cls(error.number, error.description, error.source, error.engine_code)


# Type objects and constructors.

class _TypeSet(frozenset):
    def __eq__(self, other: object) -> bool:
        return frozenset.__contains__(self, other)

    def __ne__(self, other: object) -> bool:
        return not self.__eq__(other)

    def __hash__(self) -> int:
        return frozenset.__hash__(self)


STRING = _TypeSet({8, 129, 130, 200, 201, 202, 203})
BINARY = _TypeSet({128, 204, 205})
NUMBER = _TypeSet({2, 3, 4, 5, 6, 11, 14, 16, 17, 20, 131})
DATETIME = _TypeSet({7, 133, 134, 135})
ROWID = _TypeSet({3, 20})

Date = datetime.date
Time = datetime.time
Timestamp = datetime.datetime
Binary = bytes


def DateFromTicks(ticks: float) -> datetime.date:
    return Date(*time.localtime(ticks)[:3])


def TimeFromTicks(ticks: float) -> datetime.time:
    return Time(*time.localtime(ticks)[3:6])


def TimestampFromTicks(ticks: float) -> datetime.datetime:
    return Timestamp(*time.localtime(ticks)[:6])


def connect(data_source: str) -> Connection:
    """Opens a connection from a data source text (a connection string, a
    postgresql:// URI or a data source name)."""
    return Connection(data_source)


# The statements that run outside the implicit transaction.
_READS = ("select",)


def _first_word(sql: str) -> str:
    text = sql.lstrip(" \t\r\n(")
    end = 0
    while end < len(text) and text[end].isalpha():
        end += 1
    return text[:end].lower()


class Connection:
    # The standard's exception classes, reachable from a connection too.
    Warning = Warning
    Error = Error
    InterfaceError = InterfaceError
    DatabaseError = DatabaseError
    DataError = DataError
    OperationalError = OperationalError
    IntegrityError = IntegrityError
    InternalError = InternalError
    ProgrammingError = ProgrammingError
    NotSupportedError = NotSupportedError

    def __init__(self, data_source: str) -> None:
        self._connection: Any = None
        try:
            connection = CreateObject("Data.Connection")
            connection.Open(data_source)
            self.provider: str = connection.Provider
        except AutomationError as e:
            raise _translated(e) from None
        self._connection = connection
        self._in_transaction = False

    def _open(self) -> Any:
        if self._connection is None:
            raise InterfaceError(-4, "The connection is closed", "automation.dbapi")
        return self._connection

    def _begin(self) -> None:
        if not self._in_transaction:
            self._connection.BeginTrans()
            self._in_transaction = True

    def cursor(self) -> Cursor:
        return Cursor(self, self._open())

    def commit(self) -> None:
        connection = self._open()
        if self._in_transaction:
            self._in_transaction = False
            try:
                connection.CommitTrans()
            except AutomationError as e:
                raise _translated(e, self.provider) from None

    def rollback(self) -> None:
        connection = self._open()
        if self._in_transaction:
            self._in_transaction = False
            try:
                connection.RollbackTrans()
            except AutomationError as e:
                raise _translated(e, self.provider) from None

    def close(self) -> None:
        connection = self._open()
        try:
            if self._in_transaction:
                self._in_transaction = False
                connection.RollbackTrans()
        finally:
            self._connection = None
            connection.Close()

    @property
    def closed(self) -> bool:
        return self._connection is None

    def __enter__(self) -> Connection:
        return self

    def __exit__(self, kind: Any, value: Any, traceback: Any) -> None:
        if self._connection is None:
            return
        try:
            if kind is None:
                self.commit()
            else:
                self.rollback()
        finally:
            self.close()


class Cursor:
    arraysize = 1

    def __init__(self, connection: Connection, data_connection: Any) -> None:
        self.connection = connection
        self._command: Any = CreateObject("Data.Command")
        self._command.ActiveConnection = data_connection
        self._text = ""
        self._word = ""
        self._recordset: Any = None
        self._rows: list[tuple[Any, ...]] = []
        self._next = 0
        self._description: list[tuple[Any, ...]] | None = None
        self._rowcount = -1
        self.lastrowid: int | None = None
        self._closed = False

    # ---- running statements ----

    def _check(self) -> None:
        if self._closed or self.connection._connection is None:
            raise self._closed_error()

    def _prepare(self, sql: str) -> str:
        """The first word of `sql`, which becomes the command's text; a text
        run again keeps it, and its first word, from the run before."""
        if sql != self._text:
            self._command.CommandText = sql
            self._text = sql
            self._word = _first_word(sql)
        return self._word

    def _closed_error(self) -> InterfaceError:
        return InterfaceError(-4, "The cursor is closed", "automation.dbapi")

    def _reset(self) -> None:
        self._recordset = None
        self._rows = []
        self._next = 0
        self._description = None
        self._rowcount = -1

    def execute(self, sql: str, parameters: Sequence[Any] = ()) -> Cursor:
        # The path of every statement, kept flat: one call into the module
        # runs it and reads its first rows.
        if self._closed or self.connection._connection is None:
            raise self._closed_error()
        word = self._word if sql == self._text else self._prepare(sql)
        self._description = None
        self._next = 0
        try:
            if word not in _READS:
                self.connection._begin()
            rs, affected, rows = _execute(self._command, parameters, 64)
        except TypeError as e:  # a mapping, a text, or a value with no automation type
            self._reset()
            raise ProgrammingError(-12, str(e), "automation.dbapi") from None
        except AutomationError as e:
            self._reset()
            raise _translated(e, self.connection.provider) from None
        self._recordset = rs
        if rs is not None:
            self._rows = rows
            self._rowcount = -2  # read on demand
            return self
        self._rows = []
        self._rowcount = affected if isinstance(affected, int) else -1
        if word == "insert" and self.connection.provider == "SQLite":
            last = self._command.ActiveConnection.Execute("SELECT last_insert_rowid()")
            self.lastrowid = _fetch(last, 1, None)[0][0]
        return self

    def executemany(self, sql: str, seq_of_parameters: Iterator[Sequence[Any]] | Sequence[Sequence[Any]]) -> Cursor:
        self._check()
        self._reset()
        # Every row is bound and run in one call, which refuses a statement
        # that returns rows and a row that is no sequence of values.
        word = self._prepare(sql)
        try:
            if word not in _READS:
                self.connection._begin()
            affected = _execute_many(self._command, seq_of_parameters)
        except TypeError as e:  # a row or value with no automation type
            raise ProgrammingError(-12, str(e), "automation.dbapi") from None
        except AutomationError as e:
            raise _translated(e, self.connection.provider) from None
        self._rowcount = affected
        return self

    def callproc(self, procname: str, parameters: Sequence[Any] = ()) -> Sequence[Any]:
        raise NotSupportedError(-12, "Stored procedures are not supported", "automation.dbapi")

    # ---- results ----

    @property
    def description(self) -> list[tuple[Any, ...]] | None:
        if self._description is None and self._recordset is not None:
            fields = self._recordset.Fields
            described = []
            for i in range(len(fields)):
                field = fields(i)
                attributes = field.Attributes
                nullable = bool(attributes & 0x20)
                size = field.DefinedSize
                described.append((field.Name, field.Type, None, size if size > 0 else None,
                                  None, None, nullable))
            self._description = described
        return self._description

    @property
    def rowcount(self) -> int:
        if self._rowcount == -2:
            self._rowcount = self._recordset.RecordCount
        return self._rowcount

    def _more(self, count: int) -> None:
        if self._recordset is None:
            raise ProgrammingError(-12, "The last statement returned no rows", "automation.dbapi")
        if self._next >= len(self._rows):
            self._rows = _fetch(self._recordset, count, None)
            self._next = 0

    def fetchone(self) -> tuple[Any, ...] | None:
        if self._closed or self.connection._connection is None:
            raise self._closed_error()
        at = self._next
        if at < len(self._rows):  # read ahead already
            self._next = at + 1
            return self._rows[at]
        self._more(max(self.arraysize, 64))
        if self._next >= len(self._rows):
            return None
        row = self._rows[self._next]
        self._next += 1
        return row

    def fetchmany(self, size: int | None = None) -> list[tuple[Any, ...]]:
        self._check()
        wanted = self.arraysize if size is None else size
        out: list[tuple[Any, ...]] = []
        while len(out) < wanted:
            self._more(max(wanted - len(out), 64))
            if self._next >= len(self._rows):
                break
            take = self._rows[self._next:self._next + wanted - len(out)]
            self._next += len(take)
            out.extend(take)
        return out

    def fetchall(self) -> list[tuple[Any, ...]]:
        self._check()
        if self._recordset is None:
            raise ProgrammingError(-12, "The last statement returned no rows", "automation.dbapi")
        rest = self._rows[self._next:]
        self._rows, self._next = [], 0
        fetched = _fetch(self._recordset, -1, None)
        if rest:
            fetched[:0] = rest  # moves the fetched rows up, without a second list
        return fetched

    def __iter__(self) -> Iterator[tuple[Any, ...]]:
        while (row := self.fetchone()) is not None:
            yield row

    # ---- the rest of the standard ----

    def setinputsizes(self, sizes: Any) -> None:
        pass

    def setoutputsize(self, size: Any, column: Any = None) -> None:
        pass

    def close(self) -> None:
        self._check()
        self._reset()
        self._closed = True

    def __enter__(self) -> Cursor:
        return self

    def __exit__(self, kind: Any, value: Any, traceback: Any) -> None:
        if not self._closed:
            self.close()
