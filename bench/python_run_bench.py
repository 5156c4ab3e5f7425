#!/usr/bin/env python3
"""battmgr.run() against battsim on the 8-hour benchmark day (battsim_bench's): four hours on external power
from a low battery, then four on the battery under load.

Best of --repeat, each: battsim's run as its JSON times it (the run alone, without the process's start
and the scenario's reading), and battmgr.run() as a whole call (the scenario read, the run, the report
and the trace of every monitor pass made into NumPy arrays): the module gets no head start. Reports
device seconds per wall second for both and their ratio, and battsim's time as a whole process for
comparison; exits 1 when run() is below 90 % of battsim's speed. Measure a Release build:

    cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release && cmake --build build-rel -j6
    /usr/bin/python3 bench/python_run_bench.py build-rel
"""

import argparse
import json
import pathlib
import subprocess
import sys
import tempfile
import time

DAY = "battery soc 20%\nload 180\ntemperature 25\nat 0 ac on\nat 4h ac off\nat 8h end\n"
DEVICE_SECONDS = 8 * 3600


def best(repeat, fn):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="the build directory (with sim/battsim and python/battmgr)")
    parser.add_argument("--repeat", type=int, default=7, help="runs of each, the best counts (default 7)")
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    battsim = build / "sim" / "battsim"
    sys.path.insert(0, str(build / "python"))
    import battmgr

    with tempfile.TemporaryDirectory() as folder:
        scenario = pathlib.Path(folder) / "day.scn"
        scenario.write_text(DAY)

        report = pathlib.Path(folder) / "day.json"
        runs = []

        def run_battsim():
            subprocess.run([str(battsim), "--quiet", "--json", str(report), str(scenario)], check=True)
            runs.append(json.loads(report.read_text())["wall_seconds"])

        rows = []

        def run_module():
            r = battmgr.run(scenario)
            assert r.ok, r.messages
            rows.append(len(r.trace["t"]))

        run_battsim(), run_module()  # warm the caches
        wall_module = best(args.repeat, run_module)
        runs.clear()
        wall_process = best(args.repeat, run_battsim)
        wall_battsim = min(runs)

    speed_battsim = DEVICE_SECONDS / wall_battsim
    speed_module = DEVICE_SECONDS / wall_module
    ratio = speed_module / speed_battsim
    print(f"battsim       {wall_battsim * 1e3:8.1f} ms  {speed_battsim:12,.0f} device s per wall s  "
          f"(the run; the whole process {wall_process * 1e3:.1f} ms)")
    print(f"battmgr.run() {wall_module * 1e3:8.1f} ms  {speed_module:12,.0f} device s per wall s  "
          f"({rows[-1]} trace rows as arrays)")
    print(f"run() at {ratio:.0%} of battsim's speed (at least 90 % wanted)")
    return 0 if ratio >= 0.9 else 1


if __name__ == "__main__":
    sys.exit(main())
