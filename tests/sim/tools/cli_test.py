#!/usr/bin/env python3
"""battsim's command line from the outside: bad inputs refused at once, the
outputs read back by real parsers (json, xml.etree), --columns, the commands.

usage: cli_test.py BATTSIM DATA_DIR [EMULATOR...]
"""
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

BATTSIM = sys.argv[1]
DATA = sys.argv[2]
EMULATOR = [a for a in sys.argv[3:] if a]
failures = []


# A sanitizer build says once, on stderr, that it cannot fully follow the
# simulated threads' context switches; that line is the build's, not battsim's.
SANITIZER_NOTE = "ASan doesn't fully support makecontext/swapcontext"


def run(*args, stdin=None, timeout=60):
    p = subprocess.run(EMULATOR + [BATTSIM, *args], input=stdin, capture_output=True, timeout=timeout)
    err = p.stderr.decode("utf-8", "replace")
    err = "".join(l for l in err.splitlines(keepends=True) if SANITIZER_NOTE not in l)
    return p.returncode, p.stdout.decode("utf-8", "replace"), err


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")


tmp = tempfile.mkdtemp(prefix="battsim_cli_")


def path(name):
    return os.path.join(tmp, name)


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    return path(name)


# --- Bad inputs: each refused with exit 2 and its reason, none hangs. ---
os.mkfifo(path("fifo"))
big = path("big.scn")
with open(big, "wb") as f:
    f.truncate(16 * 1024 * 1024 + 1)
garbage = write("garbage.scn", b"".join(b"\x00\xff%d garbage {[ \n" % i for i in range(5000)))
word = write("word.scn", b"at 1s " + b"x" * (1 << 20) + b"\n")
bom = write("bom.scn", b"\xef\xbb\xbfat 10s expect ReserveLevel == 0\n")
bad_inputs = [
    ("directory", [tmp], "is a directory"),
    ("fifo without a writer", [path("fifo")], "not a regular file"),
    ("/dev/zero", ["/dev/zero"], "not a regular file"),
    ("over 16 MiB", [big], "larger than 16 MiB"),
    ("missing file", [path("none.scn")], "No such file or directory"),
]
for name, args, reason in bad_inputs:
    try:
        code, out, err = run("--quiet", *args, timeout=20)
    except subprocess.TimeoutExpired:
        check(name, False, "hung")
        continue
    check(name, code == 2, f"exit {code}")
    check(name, reason in err, err[:300])

code, out, err = run("--quiet", garbage)
lines = err.splitlines()
check("garbage", code == 2, f"exit {code}")
check("garbage: 20 errors then a count", len(lines) == 21 and "\u2026 and 980 more errors; reading stopped there" in lines[-1],
      "\n".join(lines[-3:]))
code, out, err = run("--quiet", word)
check("1 MB word", code == 2 and len(err) < 200 and "'" + "x" * 40 + "...'" in err, err[:300])
code, out, err = run("--quiet", bom)
check("byte-order mark", code == 0, err)
code, out, err = run("--quiet", "-", stdin=b"at 10s expect ReserveLevel == 0\n")
check("standard input", code == 0, err)

# --- JSON and JUnit, read back. ---
failing = os.path.join(DATA, "failing.scn")
code, out, err = run("--quiet", failing, "--json", path("r.json"), "--junit", path("r.xml"), "--chart", path("r.svg"))
check("failing exit", code == 1, f"exit {code}: {err}")
with open(path("r.json"), encoding="utf-8") as f:
    r = json.load(f)
for key in ("device_seconds", "wall_seconds", "speed", "monitor_passes", "suspends", "brownouts", "start", "end",
            "eeprom_copies", "expectations", "held", "failed"):
    check("json has " + key, key in r, sorted(r))
check("json start", set(r["start"]) >= {"percent", "charge_mah"}, r["start"])
check("json counts", r["held"] == 0 and r["failed"] == 1, (r["held"], r["failed"]))
e = r["expectations"][0]
check("json expectation", e["file"] == failing and e["line"] == 2 and e["held"] is False
      and e["text"] == "ReserveLevel == 3" and e["at_seconds"] == 10.0 and e["seen"] == "2"
      and e["value"] == 2 and e["expected"] == 3, e)
suites = ET.parse(path("r.xml")).getroot()
cases = suites.findall("./testsuite/testcase")
check("junit one case", len(cases) == 1, len(cases))
fail = cases[0].find("failure") if cases else None
check("junit failure", fail is not None and fail.get("message", "").startswith(failing + ":2: expected ReserveLevel == 3"),
      None if fail is None else fail.get("message"))
check("junit counts", suites.find("testsuite").get("failures") == "1")
svg = ET.parse(path("r.svg")).getroot()
marks = [g for g in svg.iter("{http://www.w3.org/2000/svg}g") if g.get("class") == "failed"]
check("chart marks the failure", len(marks) == 1, len(marks))

# Runs of three days or more show what the driver learns over days.
three_days = os.path.join(DATA, "..", "..", "..", "scenarios", "three_working_days.scn")
code, out, err = run("--quiet", three_days, "--chart", path("long.svg"))
titles = "".join(t.text or "" for t in ET.parse(path("long.svg")).getroot().iter("{http://www.w3.org/2000/svg}text"))
check("long run panels", code == 0 and "Charge cycles" in titles and "Full capacity" in titles, (code, err))
titles = "".join(t.text or "" for t in svg.iter("{http://www.w3.org/2000/svg}text"))
check("short run has none", "Charge cycles" not in titles)

held = write("held.scn", "at 10s expect ReserveLevel == 0\nat 20s expect ReserveLevel == 0 for 10s\n")
code, out, err = run("--quiet", held, "--junit", path("h.xml"), "--json", path("h.json"))
check("held exit", code == 0, err)
cases = ET.parse(path("h.xml")).getroot().findall("./testsuite/testcase")
check("junit held", len(cases) == 2 and all(c.find("failure") is None for c in cases), len(cases))
check("json held", json.load(open(path("h.json")))["held"] == 2)

# --- --columns ---
code, out, err = run("--quiet", "--for", "1m", "--trace", path("c.csv"), "--columns", "soc,ReserveLevel,led1")
header = open(path("c.csv")).readline().strip()
check("--columns A,B,C", code == 0 and header == "t,soc,ReserveLevel,led1", header)
code, out, err = run("--quiet", "--for", "1m", "--trace", path("c.csv"), "--columns", "+ReserveLevel")
header = open(path("c.csv")).readline().strip()
check("--columns +A", header.startswith("t,BatteryPercent,") and header.endswith(",EventFlags,ReserveLevel"), header)
rows = open(path("c.csv")).read().splitlines()[1:]
check("no row before the page is valid", rows and not rows[0].startswith("0.000,"), rows[:1])
code, out, err = run("--quiet", "--for", "1m", "--trace", path("c.csv"), "--columns", "nothing")
check("--columns unknown", code == 2 and "unknown observable 'nothing'" in err, err)

# --- Outputs ---
code, out, err = run("--quiet", held, "--trace", held)
check("trace onto the scenario", code == 2 and "would overwrite the scenario" in err, err)
code, out, err = run("--quiet", held, "--chart", path("x.svg"), "--trace", path("x.svg"))
check("two outputs, one file", code == 2, err)
# One file however spelled, whether it exists yet or not: compared by what it is.
write("r.out", "kept")
os.symlink(path("r.out"), path("link.out"))
os.symlink(path("later.out"), path("dangling.out"))
spellings = [
    ("./ prefix", path("r.out"), os.path.join(tmp, ".", "r.out")),
    ("a link to it", path("r.out"), path("link.out")),
    ("a file yet to be made", path("new.out"), os.path.join(tmp, "..", os.path.basename(tmp), "new.out")),
    ("a link to a file yet to be made", path("later.out"), path("dangling.out")),
]
for name, first, second in spellings:
    code, out, err = run("--quiet", held, "--json", first, "--junit", second)
    check("two outputs, one file: " + name, code == 2 and "both write" in err, (code, err))
check("a refused run writes nothing", not os.path.exists(path("new.out")) and not os.path.exists(path("later.out")))
code, out, err = run("--quiet", os.path.join(tmp, ".", "held.scn"), "--trace", path("held.scn"))
check("an output onto the scenario, spelled otherwise", code == 2 and "would overwrite the scenario" in err, err)
if os.path.exists("/dev/full"):
    code, out, err = run("--quiet", "--for", "10m", "--trace", "/dev/full")
    check("write error names the file", code == 2 and "'/dev/full'" in err, err)
code, out, err = run("--quiet", held, "--trace", os.path.join(tmp, "no", "dir.csv"))
check("output that cannot be opened", code == 2 and "dir.csv" in err, err)

# Outputs that would fill the disk are refused before the run, with the estimate.
too_big = [
    ("a trace every millisecond for 30 days", ["--every", "1ms", "--for", "30d", "--trace", path("big.csv")], "big.csv"),
    ("a dump of 30 days", ["--for", "30d", "--vcd", path("big.vcd")], "big.vcd"),
    ("a dump of a day under --max-output 100M", ["--for", "1d", "--vcd", path("big.vcd"), "--max-output", "100M"], "big.vcd"),
]
for name, args, made in too_big:
    code, out, err = run("--quiet", *args, timeout=10)
    check(name, code == 2 and "would grow to about" in err and "--max-output" in err, (code, err))
    check(name + ": nothing written", not os.path.exists(path(made)))
code, out, err = run("--quiet", "--for", "1h", "--every", "1s", "--trace", path("small.csv"), "--max-output", "2G")
check("--max-output raises the limit", code == 0, err)
code, out, err = run("--quiet", "--for", "1h", "--max-output", "lots")
check("bad --max-output", code == 2 and "bad size 'lots'" in err, err)

code, out, err = run("fuzz", "--print", os.path.join(tmp, "no", "dir.scn"))
check("fuzz --print that cannot be written", code == 2 and "cannot write" in err and "dir.scn" in err, (code, err))

# --- Interruption: Ctrl-C writes whole outputs of what ran and exits 130. ---
import signal
import time
outs = {k: path("int." + k) for k in ("csv", "json", "svg", "xml")}
p = subprocess.Popen(EMULATOR + [BATTSIM, "--for", "3650d", "--every", "1h", "--trace", outs["csv"], "--json", outs["json"],
                                  "--chart", outs["svg"], "--junit", outs["xml"]],
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
deadline = time.monotonic() + 60
while time.monotonic() < deadline and p.poll() is None and (not os.path.exists(outs["csv"]) or os.path.getsize(outs["csv"]) < 4096):
    time.sleep(0.01)
p.send_signal(signal.SIGINT)
try:
    out, err = p.communicate(timeout=30)
    err = err.decode("utf-8", "replace")
    check("interrupted exit", p.returncode == 130, (p.returncode, err))
    check("interrupted says so", "interrupted by SIGINT" in err, err)
    check("interrupted summary", b"interrupted     by SIGINT" in out, out[-300:])
    r = json.load(open(outs["json"]))
    check("interrupted json", r["interrupted"] is True and r["interrupted_by"] == "SIGINT" and r["exit_status"] == 130
          and 0 < r["device_seconds"] < 3650 * 86400, {k: r[k] for k in ("interrupted", "exit_status", "device_seconds")})
    rows = open(outs["csv"]).read()
    check("interrupted trace ends with a whole row", rows.endswith("\n") and rows.splitlines()[-1].count(",") == rows.splitlines()[0].count(","))
    ET.parse(outs["svg"])
    junit = ET.parse(outs["xml"]).getroot()
    check("interrupted junit", any(e.get("message", "").startswith("the run was interrupted by SIGINT")
                                   for e in junit.iter("error")), ET.tostring(junit)[:300])
except subprocess.TimeoutExpired:
    p.kill()
    check("interrupted run ends", False, "still running 30 s after SIGINT")
except (ET.ParseError, ValueError, KeyError) as e:
    check("interrupted outputs are whole", False, repr(e))

# --- A fuzz campaign interrupted: the schedules under way stop at once and
# come back unfinished, the workers end with it, and it exits 128 + 15. ---
fuzz_json = path("int.fuzz.json")
p = subprocess.Popen(EMULATOR + [BATTSIM, "fuzz", "--schedules", "100", "--hours", "168", "--jobs", "2", "--json", fuzz_json],
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
children = []
deadline = time.monotonic() + 60
while time.monotonic() < deadline and p.poll() is None and len(children) < 2:
    try:
        children = open(f"/proc/{p.pid}/task/{p.pid}/children").read().split()
    except OSError:
        break
    time.sleep(0.01)
p.send_signal(signal.SIGTERM)
try:
    out, err = p.communicate(timeout=30)
    out = out.decode("utf-8", "replace")
    check("interrupted fuzz exit", p.returncode == 143, (p.returncode, err[-300:]))
    check("interrupted fuzz says what it cut", "interrupted by SIGTERM after 0 of 100 schedules; 2 cut short" in out, out[:300])
    r = json.load(open(fuzz_json))
    check("interrupted fuzz json", r["interrupted"] is True and r["interrupted_by"] == "SIGTERM"
          and r["unfinished_seeds"] == [1, 2] and r["schedules"] == 0, {k: r.get(k) for k in ("interrupted", "unfinished_seeds")})
    left = [c for c in children if os.path.exists(f"/proc/{c}")]
    check("interrupted fuzz ends its workers", not left, left)
except subprocess.TimeoutExpired:
    p.kill()
    check("interrupted fuzz ends", False, "still running 30 s after SIGTERM")
except (ValueError, KeyError) as e:
    check("interrupted fuzz json is whole", False, repr(e))

# --- Answers for scripts ---
code, out, err = run("--fields", "--json")
try:
    fields = {f["name"]: f for f in json.loads(out)}
except ValueError:
    fields = {}
check("--fields --json", code == 0 and fields.get("BatteryTemperature", {}).get("unit") == "degC"
      and fields["BatteryTemperature"]["scale"] == 0.1 and fields.get("soc", {}).get("type") == "decimal"
      and fields.get("led1", {}).get("type") == "led state", (code, out[:300]))
code, out, err = run("--for", "1m")
check("the page's signature in hexadecimal", "0xAAAAAAAA   0xAAAAAAAA" in out, out[-2000:])
code, out, err = run("--for", "1m", "--json")
check("--json without a file", code == 2 and "--json needs a FILE" in err, (code, err))

# --- The command line ---
code, out, err = run("--for", "1h", held)
check("--for with a scenario", code == 2 and "--for runs the default world" in err, err)
code, out, err = run("--help")
check("--help", code == 0 and "fuzz" in out and "sweep" in out and "--columns" in out, out[:200])
for command in ("run", "fuzz", "sweep"):
    code, out, err = run(command, "--help")
    check(command + " --help", code == 0 or (command != "run" and code == 2 and "not in this build" in err), (code, err))
code, out, err = run("help")
check("battsim help", code == 0 and "Usage: battsim [OPTIONS] [SCENARIO]" in out, out[:300])
code, out, err = run("help", "fuzz")
check("battsim help fuzz shows the defaults", code == 0 and "=100" in out and "--schedules" in out, out[:300])
code, out, err = run("help", "scenario")
words = ["ac on", "temperature", "load", "adapter", "battery soc", "eeprom", "brownout", "charger thermistor",
         "pack type", "card insert", "suspend during refresh", "wake", "page", "adc ideal", "ssp ideal",
         "fault reset-hang", "fault byte-stall after", "fault monitor-vanish", "fault eeprom", "one-wire clock",
         "fault registry", "fault wait", "fault service", "ioctl", "read", "write", "sdpower", "if awake", "clients",
         "request", "if powered", "expect", "show page", "include", "repeat"]
check("battsim help scenario names every statement", code == 0 and all(w in out for w in words),
      [w for w in words if w not in out])
# A printed schedule says how to run it, and run so it replays without a failure.
code, out, err = run("fuzz", "--seed", "2", "--hours", "1", "--print", path("printed.scn"))
with open(path("printed.scn")) as f:
    run_as = f.read().splitlines()[1]
check("fuzz --print says how to run it", code == 0 and run_as.startswith("# Run as: battsim --seed 2"), run_as)
code, out, err = run(*run_as[len("# Run as: battsim "):].split()[:-1], "--quiet", path("printed.scn"))
check("a printed schedule runs as its header says, clean", code == 0, err[:300])
code, out, err = run(held, held)
check("two scenarios", code == 2 and "one scenario at a time" in err, err)
code, out, err = run("run", "--quiet", held)
check("run FILE", code == 0, err)
code, out, err = run("--nonsense")
check("unknown option", code == 2, (code, err))
code, out, err = run("--seed", "x", held)
check("bad seed", code == 2 and "bad seed 'x'" in err, err)
code, out, err = run("--preempt", "7", "--quiet", held)
check("--preempt", code == 0, err)
code, out, err = run("--for", "2h", "--quiet")
check("no progress off a terminal", code == 0 and err == "", err)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("all checks held")
