"""battmgr.run: the same run as battsim's, its report and trace as Python data, and bad input refused."""

import csv
import math

import numpy
import pytest

import battmgr

# A day of use with a suspend and a check that fails: every part of the report has something to say.
DAY = """\
battery soc 60%
load 200
at 1s expect BatteryPercent > 50
at 30m suspend
at 30m expect suspended == 1
at 1h wake
at 1h10m expect BatteryPercent > 99
at 2h ac on
at 2h expect ChargerEnabled == 1 within 1m
at 3h end
"""


@pytest.fixture
def day_file(tmp_path):
    path = tmp_path / "day.scn"
    path.write_text(DAY)
    return path


def test_verdicts_and_figures_are_battsims(day_file, tmp_path, battsim):
    done, report = battsim(day_file, json_path=tmp_path / "day.json")
    assert done.returncode == 1
    r = battmgr.run(day_file)
    assert r.exit_status == 1 and not r.ok
    keys = ["file", "line", "repetition", "text", "held", "at", "seen"]
    assert [{k: v[k] for k in keys} for v in r.verdicts] == [{k: e[k] for k in keys} for e in report["expectations"]]
    # The JSON writes the moment to the millisecond.
    assert [v["at_seconds"] for v in r.verdicts] == pytest.approx([e["at_seconds"] for e in report["expectations"]], abs=1e-9)
    for figure in ["exit_status", "monitor_passes", "suspends", "brownouts", "charge_cycles", "eeprom_copies",
                   "held", "failed"]:
        assert r.summary[figure] == report[figure], figure
    for part in ["start", "end"]:
        for figure in ["percent", "charge_mah", "cell_soc"]:
            assert r.summary[part][figure] == pytest.approx(report[part][figure], rel=1e-5), (part, figure)
    assert r.summary["device_seconds"] == pytest.approx(report["device_seconds"], abs=1e-3)
    [failed] = r.failures
    assert (failed["line"], failed["verdict"], failed["text"]) == (7, "failed", "BatteryPercent > 99")
    # The value seen is the page's at that moment, as the trace has it.
    t, percent = r.trace["t"], r.trace["BatteryPercent"]
    assert float(failed["seen"]) == percent[numpy.searchsorted(t, failed["at_seconds"], side="right") - 1]


def test_trace_is_battsims_row_for_row(day_file, tmp_path, battsim):
    trace = tmp_path / "day.csv"
    done, _ = battsim(day_file, "--trace", trace, "--columns", "+soc,cell.mv,led1")
    assert done.returncode == 1
    with open(trace) as f:
        rows = list(csv.reader(f))
    r = battmgr.run(day_file, columns=[name for name in rows[0][1:]])
    assert list(r.trace) == rows[0]
    assert len(r.trace["t"]) == len(rows) - 1
    for i, name in enumerate(rows[0]):
        if name == "led1":
            continue  # the CSV writes the LED's word
        column = numpy.array([float(row[i]) for row in rows[1:]])
        numpy.testing.assert_allclose(r.trace[name], column, atol=5e-4, err_msg=name)


def test_a_text_runs_as_its_file_does(day_file):
    from_file = battmgr.run(day_file)
    from_text = battmgr.run(DAY)
    for name in from_file.trace:
        numpy.testing.assert_array_equal(from_file.trace[name], from_text.trace[name])
    assert [v["seen"] for v in from_file.verdicts] == [v["seen"] for v in from_text.verdicts]
    assert from_text.verdicts[0]["file"] == "<scenario>"


def test_the_seed_draws_the_noise_and_only_the_seed():
    scenario = "load 300\nat 20m end"
    first, again, other = (battmgr.run(scenario, seed=s, columns=["BatteryVoltage"]) for s in (7, 7, 8))
    numpy.testing.assert_array_equal(first.trace["BatteryVoltage"], again.trace["BatteryVoltage"])
    assert not numpy.array_equal(first.trace["BatteryVoltage"], other.trace["BatteryVoltage"])


def test_preemption_changes_the_schedule_not_the_verdicts(day_file):
    plain = battmgr.run(day_file)
    preempted = battmgr.run(day_file, preempt=3)
    assert [v["held"] for v in preempted.verdicts] == [v["held"] for v in plain.verdicts]


@pytest.mark.parametrize("every, step", [("10s", 10.0), (90, 90.0), ("1m30s", 90.0), (0.5, 0.5)])
def test_every_samples_at_that_interval(every, step):
    r = battmgr.run("load 100\nat 10m end", every=every, columns=["soc"])
    t = r.trace["t"]
    assert list(r.trace) == ["t", "soc"]
    # The first row comes with the first valid page; then on the interval's grid, and one at the end.
    grid = t[1:-1]
    numpy.testing.assert_allclose(grid / step, numpy.round(grid / step), atol=1e-9)
    numpy.testing.assert_allclose(numpy.diff(grid), step)
    assert t[0] < step and t[-1] == pytest.approx(600.0)


def test_the_frame_carries_the_units():
    pandas = pytest.importorskip("pandas")
    r = battmgr.run("load 100\nat 2m end", columns=["BatteryVoltage", "BatteryTemperature", "soc", "led1"])
    frame = r.frame()
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame.columns) == ["t", "BatteryVoltage", "BatteryTemperature", "soc", "led1"]
    assert frame.attrs["units"] == {"t": "s", "BatteryVoltage": "mV", "BatteryTemperature": "0.1 degC",
                                    "soc": "%", "led1": ""}
    assert frame["BatteryVoltage"].attrs["units"]["BatteryVoltage"] == "mV"
    assert len(frame) == len(r.trace["t"])


def test_the_frame_shows_states_in_words_as_the_csv_does(tmp_path, battsim):
    pandas = pytest.importorskip("pandas")
    scenario = tmp_path / "charge.scn"
    scenario.write_text("battery soc 40%\nat 10s ac on\nat 20m end\n")
    trace = tmp_path / "charge.csv"
    battsim(scenario, "--trace", trace, "--columns", "led1,charger.phase")
    expected = pandas.read_csv(trace)
    frame = battmgr.run(scenario, columns=["led1", "charger.phase"]).frame()
    assert list(frame["led1"].astype(str)) == list(expected["led1"])
    assert list(frame["charger.phase"].astype(str)) == list(expected["charger.phase"])
    assert {"unset", "fast"} <= set(frame["led1"]) and "cc" in set(frame["charger.phase"])


def test_the_final_page_is_every_field():
    r = battmgr.run("page ReserveLevel 9\nat 1m end")
    assert r.page["ReserveLevel"] == 5
    assert r.page["PageSignature"] == -0x55555556  # 0xAAAAAAAA, a signed 32-bit field
    assert set(r.page) >= {"BatteryPercent", "RemainingCharge", "AcOnline"}


@pytest.mark.parametrize("scenario, kwargs, error, text", [
    ("at 1m fly\n", {}, battmgr.ScenarioError, "<scenario>:1:7: unknown word 'fly'"),
    ("at 1m load 100\nat 2m jump\nat 3m spin\n", {}, battmgr.ScenarioError, "<scenario>:3:"),
    ("no_such_day.scn", {}, FileNotFoundError, "no_such_day.scn"),
    (".", {}, battmgr.ScenarioError, "is a directory"),
    ("at 1m end", {"columns": ["soc", "sock"]}, battmgr.ScenarioError, "unknown observable 'sock'"),
    ("at 1m end", {"columns": [3]}, TypeError, "names"),
    ("at 1m end", {"every": "soon"}, ValueError, "bad duration 'soon'"),
    ("at 1m end", {"every": -1}, ValueError, "bad duration"),
    ("at 1m end", {"every": 0}, ValueError, "longer than 0"),
    ("at 1m end", {"every": math.inf}, ValueError, "bad duration"),
    ("at 1m end", {"every": True}, TypeError, "duration"),
    ("at 1m end", {"seed": -1}, ValueError, "bad seed"),
    ("at 1m end", {"seed": "1"}, ValueError, "bad seed"),
    ("at 1m end", {"seed": 2**64}, ValueError, "bad seed"),
    ("at 1m end", {"preempt": 1.5}, ValueError, "bad preempt seed"),
    (42, {}, TypeError, "a path or the text"),
    (b"at 1m end", {}, TypeError, "a path or the text"),
    ("at 1m end\n\x00\xff", {}, battmgr.ScenarioError, "<scenario>:2"),
    ("at 1m battery soc 150%", {}, battmgr.ScenarioError, "out of range"),
])
def test_bad_input_is_refused_clearly(scenario, kwargs, error, text):
    with pytest.raises(error) as e:
        battmgr.run(scenario, **kwargs)
    assert text in str(e.value)
