"""A day of the handheld's life, plotted: the driver's percentage against the cell's true charge, and the
current, from the shipped day scenario.

    PYTHONPATH=build/python MPLBACKEND=Agg python3 examples/python/plot_day.py day.png
"""

import os
import pathlib
import sys

try:
    import matplotlib
    import matplotlib.pyplot as plt
except ImportError:
    print("skipped: matplotlib is not installed (Debian: python3-matplotlib)")
    sys.exit(77)

import battmgr

here = pathlib.Path(__file__).resolve().parent
scenarios = pathlib.Path(os.environ.get("BATTMGR_SCENARIOS", here.parent.parent / "scenarios"))
out = sys.argv[1] if len(sys.argv) > 1 else "day.png"

r = battmgr.run(scenarios / "day_with_overnight_charge.scn", columns=["BatteryPercent", "soc", "cell.ma"])
hours = r.trace["t"] / 3600

fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(10, 6))
top.plot(hours, r.trace["BatteryPercent"], label="BatteryPercent (driver)")
top.plot(hours, r.trace["soc"], label="soc (the cell's true charge)", linestyle="--")
top.set_ylabel("%")
top.set_ylim(0, 105)
top.legend(loc="lower left")
bottom.plot(hours, r.trace["cell.ma"], color="tab:red")
bottom.set_ylabel(f"cell current, {battmgr.unit('cell.ma')}")
bottom.set_xlabel("device time, h")
fig.suptitle(f"A day of the handheld: {r.summary['held']} checks held, {r.summary['failed']} failed")
fig.savefig(out, dpi=100)
print(f"{out}: {len(hours)} rows over {r.summary['device_time']}, exit status {r.exit_status}")
sys.exit(0 if r.ok and os.path.getsize(out) > 0 else 1)
