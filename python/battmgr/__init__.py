"""battmgr: the battery driver of a PXA25x handheld on its virtual handheld.

    import battmgr
    r = battmgr.run("scenarios/day_with_overnight_charge.scn")
    r.ok, r.verdicts, r.summary["end"]["percent"]
    r.trace["BatteryPercent"]          # NumPy arrays by column, "t" in seconds
    r.frame()                          # a pandas DataFrame, units in .attrs["units"]

    with battmgr.Handheld(soc=50, load=200) as h:
        h.run_until(lambda h: h.page["BatteryPercent"] < 45, limit="8h")

    battmgr.sweep("scenarios/sweep/day_by_temperature.plan")   # a DataFrame

A process holds one handheld at a time (the driver keeps one global record,
as on the handheld): a second live Handheld, or run() beside one, raises
HandheldInUse; sweep() runs its points in worker processes.
"""

from ._native import HandheldInUse, ScenarioError, __version__
from ._handheld import Handheld
from ._run import Result, run
from ._sweep import sweep
from ._units import fields, unit

__all__ = ["run", "Result", "Handheld", "sweep", "fields", "unit", "ScenarioError", "HandheldInUse",
           "__version__"]
