"""The Python half of the automation module: the error types, rows and
property values. The extension (automation._automation) imports it while it
initialises; scripts use these names from `automation`."""

class AutomationError(Exception):
    """An automation error: .number, .description and .source, and for a
    failure a database engine reported, .engine_code (a PostgreSQL SQLSTATE,
    or SQLite's extended result code as text; else None)."""

    def __init__(self, number, description, source="", engine_code=None):
        super().__init__(number, description, source)
        self.number = number
        self.description = description
        self.source = source
        self.engine_code = engine_code

    def __str__(self):
        text = f"{self.number} - {self.description}"
        return f"{text} ({self.source})" if self.source else text

AutomationError.__module__ = "automation"

class MemberNotFoundError(AutomationError, AttributeError):
    """Error 438 for an attribute the object has no member of; an
    AttributeError too, so that hasattr() and getattr() with a default
    answer as they do for any Python object."""

MemberNotFoundError.__module__ = "automation"

class Row:
    """One row of a recordset as it was read: fields by name (ignoring case)
    or by position."""

    __slots__ = ("_names", "_positions", "_values")

    def __init__(self, names, positions, values):
        self._names = names
        self._positions = positions
        self._values = values

    def __getitem__(self, key):
        if isinstance(key, str):
            try:
                return self._values[self._positions[key.lower()]]
            except KeyError:
                raise KeyError(key) from None
        return self._values[key]

    def __len__(self):
        return len(self._values)

    def __iter__(self):
        return iter(self._values)

    def keys(self):
        """The field names, in order."""
        return list(self._names)

    @property
    def _fields(self):
        """The field names, as a named tuple has them (pandas names its
        columns after them)."""
        return self._names

    def _asdict(self):
        """The fields as a dict of name to value, in order."""
        return dict(zip(self._names, self._values))

    # A row is the tuple of its values for comparison and hashing, so that
    # `row == (1, "a")` holds as it does for the rows of other drivers.
    def __eq__(self, other):
        if isinstance(other, Row):
            return self._values == other._values
        if isinstance(other, tuple):
            return self._values == other
        return NotImplemented

    def __hash__(self):
        return hash(self._values)

    def __repr__(self):
        fields = ", ".join(f"{n}={v!r}" for n, v in zip(self._names, self._values))
        return f"automation.Row({fields})"

Row.__module__ = "automation"

import collections.abc  # noqa: E402

collections.abc.Sequence.register(Row)


class _PropertyText(str):
    """The value of a property read without its optional arguments; calling
    it reads the property again with the arguments given."""

    _plain = str

    def __call__(self, *args, **kwargs):
        return self._read(*args, **kwargs)

    def __reduce__(self):
        # Pickled and copied as the plain value: the member it reads again
        # belongs to a live object of one thread and cannot travel.
        return (self._plain, (self._plain(self),))

class _PropertyInt(int):
    __doc__ = _PropertyText.__doc__
    _plain = int
    __call__ = _PropertyText.__call__
    __reduce__ = _PropertyText.__reduce__

class _PropertyFloat(float):
    __doc__ = _PropertyText.__doc__
    _plain = float
    __call__ = _PropertyText.__call__
    __reduce__ = _PropertyText.__reduce__

def _property_value(value, read):
    # bool cannot be subclassed, and objects are callable already (their
    # default member): those come back as they are.
    kind = type(value)
    wrapper = {str: _PropertyText, int: _PropertyInt, float: _PropertyFloat}.get(kind)
    if wrapper is None:
        return value
    wrapped = wrapper(value)
    wrapped._read = read
    return wrapped

def _rows(recordset):
    # In chunks built in C from one GetRows call each. The recordset runs
    # ahead of the rows given; a loop that stops early puts it back on the
    # last row given, where a loop over MoveNext would have left it.
    from automation._automation import _fetch, Null
    fields = recordset.Fields
    names = tuple(fields(i).Name for i in range(len(fields)))
    positions = {}
    for i, name in enumerate(names):
        positions.setdefault(name.lower(), i)
    while True:
        chunk = _fetch(recordset, 64, Null)
        if not chunk:
            return
        for given, values in enumerate(chunk, 1):
            try:
                yield Row(names, positions, values)
            except GeneratorExit:
                for _ in range(len(chunk) - given + 1):
                    recordset.MovePrevious()
                raise


def _exit(obj, failed):
    # A connection commits what its block began, or rolls it back when the
    # block failed, then closes; a recordset (or anything else with a State)
    # closes when open. Nothing is left open for the pool or the collector.
    from automation._automation import MemberNotFoundError
    try:
        if obj.State != 1:
            return
    except MemberNotFoundError:
        return
    try:
        if hasattr(obj, "CommitTrans"):
            try:
                obj.RollbackTrans() if failed else obj.CommitTrans()
            except AutomationError as e:
                if e.number != -11 or "No transaction is open" not in e.description:
                    raise
    finally:
        obj.Close()
