"""battmgr.run: a scenario run on a fresh handheld, as battsim runs it."""

import math
import os

from . import _native
from ._units import unit


def _source(scenario):
    """(text or path, whether it is a path): a path-like object, or a text that names an existing file, is read
    as a file; any other text is the scenario itself."""
    if isinstance(scenario, os.PathLike):
        return os.fspath(scenario), True
    if not isinstance(scenario, str):
        raise TypeError(f"a scenario is a path or the text of one, not {type(scenario).__name__}")
    if "\n" not in scenario and os.path.exists(scenario):
        return scenario, True
    if "\n" not in scenario and scenario.endswith(".scn"):
        raise FileNotFoundError(f"no scenario file '{scenario}'")
    return scenario, False


def _seed(value, what):
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value < 2**64:
        raise ValueError(f"bad {what} {value!r}: a whole number from 0 to 2**64 - 1")
    return value


def _columns(columns):
    if columns is None:
        return None
    if isinstance(columns, str):
        columns = [c.strip() for c in columns.split(",")]
    columns = list(columns)
    for c in columns:
        if not isinstance(c, str):
            raise TypeError(f"columns are observables' names, not {c!r}")
    return columns


class Result:
    """What a run did: its verdicts, its figures, its trace.

    exit_status  0 every check held, 1 one failed, 2 the run stopped (messages say why)
    verdicts     each check's verdict as battsim's JSON has it: file, line, repetition, text, held,
                 verdict ('held' or 'failed'), at_seconds, at, seen
    summary      the figures as battsim's JSON names them (device_seconds, monitor_passes, end.percent, ...)
    trace        {column: NumPy array}: "t" (device seconds since the load), then a value per column
    page         every field of the shared page at the end
    """

    def __init__(self, native):
        self.exit_status = native["exit_status"]
        self.messages = list(native["messages"])
        self.summary = native["summary"]
        self.verdicts = list(native["verdicts"])
        self.trace = native["trace"]
        self.page = native["page"]

    @property
    def ok(self):
        return self.exit_status == 0

    @property
    def failures(self):
        return [v for v in self.verdicts if not v["held"]]

    @property
    def units(self):
        return {c: unit(c) for c in self.trace}

    def frame(self):
        """The trace as a pandas DataFrame; the columns' units in frame.attrs["units"]. A state (an LED, the
        charger's phase) is a categorical column of its words, as battsim's CSV writes them."""
        try:
            import pandas
        except ImportError as e:
            raise ImportError("Result.frame() needs pandas (Debian: python3-pandas); Result.trace has the "
                              "same columns as NumPy arrays") from e
        frame = pandas.DataFrame(self.trace)
        for name in frame.columns:
            words = _native.state_words(name)
            if words is not None:
                codes = frame[name].fillna(-1).astype(int)
                frame[name] = pandas.Categorical.from_codes(codes.where(codes < len(words), -1), categories=words)
        frame.attrs["units"] = self.units
        return frame

    def __repr__(self):
        s = self.summary
        return (f"<battmgr.Result exit_status={self.exit_status} held={s['held']} failed={s['failed']} "
                f"device_time={s['device_time']} rows={len(self.trace['t'])}>")


def run(scenario, seed=1, preempt=None, every=None, columns=None):
    """Runs a scenario (a path, or the text of one) on a fresh handheld and returns its Result.

    seed     the models' randomness, as battsim --seed
    preempt  pre-empts the driver's threads at moments drawn from this seed (off when None)
    every    a trace row per this duration ('10s', or seconds); None: a row per monitor pass
    columns  the trace's columns after t (names as battsim --fields lists them); None: battsim's default set

    Raises ScenarioError (a ValueError) for a scenario that cannot run, with every error as battsim
    writes it, and HandheldInUse while a Handheld is live in this process."""
    try:
        import numpy  # noqa: F401  (the trace's arrays)
    except ImportError as e:
        raise ImportError("battmgr.run needs NumPy for the trace (Debian: python3-numpy)") from e
    source, is_path = _source(scenario)
    if every is not None and isinstance(every, float) and not math.isfinite(every):
        raise ValueError(f"bad duration {every!r} for every")
    native = _native.run(source, is_path, _seed(seed, "seed"), _seed(preempt, "preempt seed"), every,
                         _columns(columns))
    return Result(native)
