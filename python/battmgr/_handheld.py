"""battmgr.Handheld: the virtual handheld, switched on with the driver loaded, stepped by hand."""

import collections
import collections.abc
import math
import os

from . import _native
from ._run import _columns, _seed

IoctlResult = collections.namedtuple("IoctlResult", "result error returned out")
ReadResult = collections.namedtuple("ReadResult", "result byte")


def _number(value, word):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise ValueError(f"{word} takes a number, not {value!r}")
    if isinstance(value, int):
        return str(value)
    return f"{value:.6f}".rstrip("0").rstrip(".")


def _flag(value, word):
    if not isinstance(value, bool):
        raise ValueError(f"{word} takes True or False, not {value!r}")
    return value


# The world's words, as keyword arguments of Handheld(): each one a statement
# of the scenario language applied before the driver loads.
_WORLD = {
    "soc": lambda v: f"battery soc {_number(v, 'soc')}%",
    "acr": lambda v: f"battery acr {_number(v, 'acr')}",
    "capacity": lambda v: f"battery capacity {_number(v, 'capacity')}",
    "age": lambda v: f"battery age {_number(v, 'age')}",
    "battery": lambda v: "battery present" if _flag(v, "battery") else "battery absent",
    "serial": lambda v: f"battery serial {_number(v, 'serial')}",
    "temperature": lambda v: f"temperature {_number(v, 'temperature')}",
    "load": lambda v: f"load {_number(v, 'load')}",
    "ac": lambda v: "ac on" if _flag(v, "ac") else "ac off",
    "adapter": lambda v: f"adapter {_number(v, 'adapter')}",
    "brownout": lambda v: f"brownout {_number(v, 'brownout')}",
    "card": lambda v: "card insert" if _flag(v, "card") else "card remove",
    "pack": lambda v: "pack none" if v is None else f"pack type {_number(v, 'pack')}",
    "adc_ideal": lambda v: "adc ideal" if _flag(v, "adc_ideal") else "",
    "ssp_ideal": lambda v: "ssp ideal" if _flag(v, "ssp_ideal") else "",
    "charger_thermistor": lambda v: "charger thermistor " + ("on" if _flag(v, "charger_thermistor") else "off"),
}


def _statement(text):
    if not isinstance(text, str):
        raise TypeError(f"a statement is a text of the scenario language, not {type(text).__name__}")
    if "\n" in text or "\r" in text:
        raise ValueError("one statement at a time (no line breaks)")
    return text


class Page(collections.abc.Mapping):
    """The shared page by field name, read as it is now (32-bit fields signed); a field set here is written
    as another component of the platform writes it (the scenario language's `page NAME VALUE`)."""

    def __init__(self, native):
        self._native = native
        self._names = frozenset(native.page())

    def __getitem__(self, name):
        if name not in self._names:
            raise KeyError(f"no page field {name!r} (battmgr.fields() lists them)")
        return self._native.value(name)

    def __setitem__(self, name, value):
        if name not in self._names:
            raise KeyError(f"no page field {name!r} (battmgr.fields() lists them)")
        self._native.apply(f"page {name} {_number(value, 'a page field')}")

    def __iter__(self):
        return iter(self._native.page())

    def __len__(self):
        return len(self._native.page())

    def __repr__(self):
        return repr(dict(self._native.page()))


class Handheld:
    """The virtual handheld with the driver loaded, to step by hand.

        with battmgr.Handheld(seed=1, soc=50, load=200, temperature=25) as h:
            h.run_for("10m")
            h.ac(True)
            h.run_until(lambda h: h.page["BatteryPercent"] >= 60, limit="2h")
            h["soc"], h.page["RemainingCharge"], h.ioctl(5)

    Keyword arguments set the world before the driver loads: soc, acr, capacity, age, battery, serial,
    temperature, load, ac, adapter, brownout, card, pack, adc_ideal, ssp_ideal, charger_thermistor; `setup`
    takes further statements of the scenario language. One Handheld lives in a process at a time."""

    def __init__(self, seed=1, preempt=None, *, setup=(), **world):
        lines = []
        for word, value in world.items():
            if word not in _WORLD:
                raise TypeError(f"Handheld() has no world word {word!r} (it knows {', '.join(sorted(_WORLD))})")
            lines.append(_WORLD[word](value))
        if isinstance(setup, str):
            setup = [setup]
        lines += [_statement(s) for s in setup]
        self._native = _native.NativeHandheld(_seed(seed, "seed"), _seed(preempt, "preempt seed"),
                                              "\n".join(line for line in lines if line))
        self.page = Page(self._native)

    # --- life ---
    def close(self):
        """Finishes the outputs and switches the handheld off; another may be made after."""
        self._native.close()

    @property
    def closed(self):
        return self._native.closed

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # --- running ---
    @property
    def time(self):
        """Device seconds since the driver loaded."""
        return self._native.time

    @property
    def passes(self):
        """The driver's monitor passes so far."""
        return self._native.passes

    def run_for(self, duration):
        """Runs for a duration of device time ('10m', '1h30m', or seconds)."""
        self._native.run_for(duration)

    def run_until(self, condition, limit):
        """Runs until condition(h) is true, looked at after every step the handheld takes, at most `limit`
        of device time; whether it held."""
        if not callable(condition):
            raise TypeError("run_until takes a condition: a function of the handheld, such as "
                            "lambda h: h.page['BatteryPercent'] < 20")
        return self._native.run_until(lambda: bool(condition(self)), limit)

    # --- the world ---
    def do(self, statement):
        """Applies one statement of the scenario language now ('load 300', 'temperature 5 over 1h',
        'fault byte-stall on'); a client call runs to completion."""
        self._native.apply(_statement(statement))

    @property
    def load(self):
        """What the system draws while awake, mA."""
        return self._native.load

    @load.setter
    def load(self, ma):
        self.do(f"load {_number(ma, 'load')}")

    @property
    def temperature(self):
        """The battery's true temperature, degC (the driver's reading is h.page['BatteryTemperature'])."""
        return self._native.temperature

    @temperature.setter
    def temperature(self, c):
        self.do(f"temperature {_number(c, 'temperature')}")

    def ac(self, on=True):
        """Plugs the adapter in (or pulls it out)."""
        self.do("ac on" if _flag(on, "ac") else "ac off")

    def card(self, inserted=True):
        """Inserts the memory card (or removes it)."""
        self.do("card insert" if _flag(inserted, "card") else "card remove")

    def suspend(self):
        """Presses the power button of an awake system: it suspends."""
        self.do("suspend")

    def wake(self):
        """Presses the power button of a suspended system: it wakes."""
        self.do("wake")

    @property
    def suspended(self):
        return self._native.suspended

    @property
    def powered(self):
        """False from a brown-out until the next boot."""
        return self._native.powered

    # --- observables ---
    def __getitem__(self, name):
        """Any observable of battsim --fields by name: h['soc'], h['led1'], h['BatteryPercent']."""
        if not isinstance(name, str):
            raise KeyError(name)
        return self._native.value(name)

    # --- the stream entry points, each on a fresh client thread ---
    def ioctl(self, code, data=None):
        """IOCTL `code` with an optional input byte; (result, error, bytes returned, the 4 output bytes)."""
        word = f"ioctl {_number(code, 'ioctl')}"
        if data is not None:
            if isinstance(data, (bytes, bytearray)):
                if len(data) != 1:
                    raise ValueError("an ioctl's input is one byte")
                data = data[0]
            word += f" {_number(data, 'ioctl data')}"
        self.do(word)
        r = self._native.last_results()
        return IoctlResult(r["ioctl_result"], r["ioctl_error"], r["ioctl_returned"], r["ioctl_out"])

    def read(self):
        """The driver's Read entry; (result, the byte read)."""
        self.do("read")
        r = self._native.last_results()
        return ReadResult(r["read_result"], r["read_byte"])

    def write(self, byte):
        """The driver's Write entry with one byte; its result."""
        self.do(f"write {_number(byte, 'write')}")
        return self._native.last_results()["write_result"]

    def sdpower(self, on):
        """SetSDMMCPower."""
        self.do("sdpower on" if _flag(on, "sdpower") else "sdpower off")

    # --- outputs ---
    def vcd(self, path, start=None, length=None):
        """Clips a logic analyser on from now: its Value Change Dump to `path` (start: device time from
        switch-on, length: a duration); finished at stop_vcd() or close()."""
        self._native.start_vcd(os.fspath(path), start, length)

    def stop_vcd(self):
        self._native.stop_vcd()

    def trace(self, path=None, columns=None, every=None):
        """Records a row per monitor pass (or per `every`) from now: to a CSV file at `path`, as battsim
        --trace writes it, or kept for trace_arrays(). Ends at stop_trace() or close()."""
        self._native.start_trace(None if path is None else os.fspath(path), _columns(columns), every)

    def stop_trace(self):
        self._native.stop_trace()

    def trace_arrays(self):
        """The rows kept by trace() without a path: {column: NumPy array}, "t" in device seconds."""
        return self._native.trace_arrays()

    def __repr__(self):
        if self.closed:
            return "<battmgr.Handheld closed>"
        return f"<battmgr.Handheld t={self.time:.3f}s passes={self.passes}>"
