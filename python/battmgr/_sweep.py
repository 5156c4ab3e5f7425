"""battmgr.sweep: a grid of runs in worker processes, as battsim sweep runs it."""

import collections.abc
import io
import os
import re
import tempfile

from . import _native

_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")


def _value(v, name):
    if isinstance(v, bool) or not isinstance(v, (int, float, str)):
        raise ValueError(f"parameter {name}: a value is a number or a word, not {v!r}")
    text = str(v)
    if not text or any(c in text for c in ",\n\r#"):
        raise ValueError(f"parameter {name}: bad value {text!r}")
    return text


def _plan_text(grid, folder):
    """The plan file of a grid: {'scenario': path or text, 'seeds': [...], NAME: values, ...}."""
    grid = dict(grid)
    if "scenario" not in grid:
        raise ValueError("a grid names its scenario: {'scenario': 'day.scn', 'temperature': [5, 25], ...}")
    scenario = grid.pop("scenario")
    seeds = grid.pop("seeds", [1])
    if isinstance(scenario, os.PathLike) or (isinstance(scenario, str) and "\n" not in scenario
                                             and os.path.isfile(scenario)):
        path = os.path.abspath(os.fspath(scenario))
    elif isinstance(scenario, str):
        path = os.path.join(folder, "scenario.scn")
        with open(path, "w", encoding="utf-8") as f:
            f.write(scenario)
    else:
        raise TypeError(f"a grid's scenario is a path or the text of one, not {type(scenario).__name__}")
    lines = [f"scenario {path}"]
    for name, values in grid.items():
        if not isinstance(name, str) or not _NAME.match(name) or name == "seed":
            raise ValueError(f"bad parameter name {name!r}")
        if isinstance(values, (str, int, float)):
            values = [values]
        lines.append(f"param {name} = " + ", ".join(_value(v, name) for v in values))
    if isinstance(seeds, int):
        seeds = [seeds]
    seeds = list(seeds)
    for s in seeds:
        if isinstance(s, bool) or not isinstance(s, int) or s < 0:
            raise ValueError(f"bad seed {s!r}")
    lines.append("seeds " + ", ".join(str(s) for s in seeds))
    return "\n".join(lines) + "\n"


def sweep(plan_or_grid, jobs=None):
    """Runs every point of a sweep in worker processes and returns a pandas DataFrame, a row per point in
    the grid's order, the columns of battsim sweep's CSV (point, the parameters, seed, exit_status, ...).

    plan_or_grid  a plan file (battsim sweep's), or a grid:
                  {'scenario': 'day.scn' or its text with ${NAME}, 'seeds': [1, 2], 'temperature': [5, 25]}
    jobs          worker processes at a time (default: the cores this process may use)"""
    try:
        import pandas
    except ImportError as e:
        raise ImportError("battmgr.sweep needs pandas (Debian: python3-pandas)") from e
    if jobs is not None and (isinstance(jobs, bool) or not isinstance(jobs, int) or jobs < 1):
        raise ValueError(f"jobs is a whole number of at least 1, not {jobs!r}")
    if isinstance(plan_or_grid, (str, os.PathLike)):
        csv, points, failed = _native.sweep(os.fspath(plan_or_grid), jobs)
    elif isinstance(plan_or_grid, collections.abc.Mapping):
        with tempfile.TemporaryDirectory(prefix="battmgr-sweep-") as folder:
            plan = os.path.join(folder, "grid.plan")
            with open(plan, "w", encoding="utf-8") as f:
                f.write(_plan_text(plan_or_grid, folder))
            csv, points, failed = _native.sweep(plan, jobs)
    else:
        raise TypeError(f"sweep takes a plan file or a grid (a dict), not {type(plan_or_grid).__name__}")
    frame = pandas.read_csv(io.StringIO(csv), keep_default_na=False, na_values=[""])
    frame.attrs["points"] = points
    frame.attrs["failed"] = failed
    return frame
