"""battmgr.Handheld: stepped by hand, it is the handheld that a scenario runs; one a process; bad input refused."""

import csv

import numpy
import pytest

import battmgr


@pytest.fixture
def handheld():
    with battmgr.Handheld(seed=1, soc=50, load=200) as h:
        yield h


@pytest.mark.parametrize("seed, preempt", [(1, None), (4, None), (1, 3)])
def test_stepped_by_hand_it_is_the_scenarios_handheld(seed, preempt):
    scenario = "battery soc 50%\nload 200\nat 20m ac on\nat 50m load 350\nat 1h30m end\n"
    r = battmgr.run(scenario, seed=seed, preempt=preempt, columns=["soc", "cell.mv"])
    with battmgr.Handheld(seed=seed, preempt=preempt, soc=50, load=200) as h:
        h.run_for("20m")
        h.ac(True)
        h.run_for(1800)
        h.load = 350
        h.run_for("40m")
        assert h.time == pytest.approx(5400)
        assert dict(h.page) == r.page
        # The cell integrates its charge at every look: the run's looks round it a little otherwise.
        assert h["soc"] == pytest.approx(r.trace["soc"][-1], rel=1e-9)
        assert h.passes == r.summary["monitor_passes"]


def test_the_trace_is_battsims_row_for_row(tmp_path, battsim):
    scenario = tmp_path / "hour.scn"
    scenario.write_text("battery soc 50%\nload 200\nat 1h end\n")
    expected = tmp_path / "battsim.csv"
    battsim(scenario, "--trace", expected)
    written = tmp_path / "handheld.csv"
    with battmgr.Handheld(seed=1, soc=50, load=200) as h:
        h.trace(written)
        h.run_for("1h")
    rows, battsim_rows = written.read_text().splitlines(), expected.read_text().splitlines()
    # battsim adds a row at the end of its run; the handheld writes one at every monitor pass.
    assert rows == battsim_rows[:len(rows)] and len(rows) >= len(battsim_rows) - 1
    with battmgr.Handheld(seed=1, soc=50, load=200) as h:
        h.trace(columns=["BatteryPercent", "soc"], every="5m")
        h.run_for("1h")
        kept = h.trace_arrays()
    assert list(kept) == ["t", "BatteryPercent", "soc"]
    numpy.testing.assert_allclose(kept["t"], numpy.arange(0, 3600, 300) + kept["t"][0])


def test_the_logic_analyser_writes_a_dump(tmp_path):
    dump = tmp_path / "minute.vcd"
    with battmgr.Handheld() as h:
        h.vcd(dump)
        h.run_for("1m")
    text = dump.read_text()
    assert "$enddefinitions" in text and " onewire " in text
    assert sum(1 for line in text.splitlines() if line.startswith("#")) > 100  # the passes' 1-Wire slots


# The world's words, and what the driver or the world shows of them a little later.
WORDS = [
    (lambda h: h.ac(True), "10s", "AcOnline", 1),
    (lambda h: h.ac(False), "10s", "AcOnline", 0),
    (lambda h: setattr(h, "load", 0), "1m", "BatteryCurrent", 0),
    (lambda h: (h.ac(True), setattr(h, "temperature", 62)), "1m", "OverTemperature", 1),  # charging stops above 60
    (lambda h: (h.ac(True), setattr(h, "temperature", 62)), "1m", "ChargerEnabled", 0),
    (lambda h: h.suspend(), "1m", "suspended", 1),
    (lambda h: h.card(True), "30s", "sd.loaded", 1),
    (lambda h: h.do("page ReserveLevel 2"), "10s", "ReserveLevel", 2),
    (lambda h: h.page.__setitem__("ReserveLevel", 9), "0s", "ReserveLevel", 9),  # limited only at load
]


@pytest.mark.parametrize("word, after, name, value", WORDS)
def test_the_worlds_words_reach_the_handheld(handheld, word, after, name, value):
    handheld.run_for("10s")
    word(handheld)
    handheld.run_for(after)
    assert handheld[name] == value


def test_the_temperature_is_the_cells_and_a_ramp_moves_it(handheld):
    assert handheld.temperature == 25
    handheld.temperature = 5
    assert handheld.temperature == 5
    handheld.do("temperature 45 over 1h")
    handheld.run_for("30m")
    assert handheld.temperature == pytest.approx(25, abs=0.5)
    handheld.run_for("1h")
    assert handheld.temperature == 45
    assert 445 <= handheld.page["BatteryTemperature"] <= 452


def test_suspend_and_wake():
    with battmgr.Handheld(load=200) as h:
        h.run_for("1m")
        h.suspend()
        passes = h.passes
        h.run_for("1h")
        assert h.suspended and h["suspends"] == 1 and h.passes == passes  # no pass while asleep
        h.wake()
        h.run_for("1m")
        assert not h.suspended and h.passes > passes


def test_a_browned_out_handheld_refuses_calls_until_it_boots():
    with battmgr.Handheld(soc=30, temperature=0, load=300) as h:
        h.run_for("1m")
        h.do("battery absent")  # the driver cannot see the charge go: nothing suspends the system in time
        assert h.run_until(lambda h: not h.powered, limit="2h")
        assert h["brownouts"] == 1 and h.page["PageSignature"] == 0
        with pytest.raises(RuntimeError, match="no power"):
            h.ioctl(0)
        h.do("battery present")
        h.ac(True)
        h.run_for("1s")
        assert h.powered and h["boots"] == 2 and h.page["PageSignature"] == -0x55555556


def test_run_until_stops_where_the_condition_first_holds():
    scenario = "battery soc 30%\nload 300\nat 2h end\n"
    r = battmgr.run(scenario, columns=["BatteryPercent"])
    t, percent = r.trace["t"], r.trace["BatteryPercent"]
    first = numpy.argmax((percent > 0) & (percent < 25))
    with battmgr.Handheld(soc=30, load=300) as h:
        assert h.run_until(lambda h: 0 < h.page["BatteryPercent"] < 25, limit="2h")
        # Within the pass that published it: after the row before, not after the pass's own row.
        assert t[first - 1] < h.time <= t[first]
        assert h.page["BatteryPercent"] == percent[first]


def test_run_until_gives_up_at_its_limit(handheld):
    start = handheld.time
    assert not handheld.run_until(lambda h: h["soc"] > 100, limit="30m")
    assert handheld.time == pytest.approx(start + 1800)


def test_a_condition_that_raises_leaves_the_handheld_usable(handheld):
    with pytest.raises(ZeroDivisionError):
        handheld.run_until(lambda h: h.time > 60 and 1 / 0, limit="10m")
    handheld.run_for("1m")
    assert handheld.page["PageSignature"] == -0x55555556


def test_the_option_packs_channel_as_calls():
    with battmgr.Handheld(ssp_ideal=True, pack=1, setup=["pack status 0x11 0x22 0x03 0x44"]) as h:
        h.run_for("10s")
        assert h.ioctl(0) == (1, h.ioctl(0).error, 4, b"\x11\x22\x03\x44")
        h.ioctl(13)
        assert h.write(0xA5) == 1
        h.ioctl(13)
        assert h.read() == (1, 0xA5)
        unknown = h.ioctl(15)
        assert (unknown.result, unknown.error, unknown.returned) == (0, 50, -1)
        h.ioctl(14, b"\xff")
        assert h.page["PackControlFlag"] == 1


def test_a_call_on_a_sleeping_system_times_out(handheld):
    handheld.suspend()
    with pytest.raises(TimeoutError, match="did not return within 10m .*suspended"):
        handheld.ioctl(0)


def test_one_handheld_a_process(tmp_path):
    plan = tmp_path / "p.plan"
    (tmp_path / "s.scn").write_text("at 1m end\n")
    plan.write_text("scenario s.scn\n")
    h = battmgr.Handheld()
    try:
        for second in [battmgr.Handheld, lambda: battmgr.run("at 1m end"), lambda: battmgr.sweep(plan)]:
            with pytest.raises(battmgr.HandheldInUse, match="one handheld at a time"):
                second()
        h.run_for("1m")  # the refused ones left it alone
    finally:
        h.close()
    with battmgr.Handheld() as again:
        again.run_for("1m")
    assert battmgr.run("at 1m end").ok


@pytest.mark.parametrize("kwargs, error, text", [
    ({"flux": 1}, TypeError, "no world word 'flux'"),
    ({"soc": "50\nat 0 ac on"}, ValueError, "soc takes a number"),
    ({"soc": 150}, battmgr.ScenarioError, "out of range"),
    ({"ac": 1}, ValueError, "ac takes True or False"),
    ({"load": float("nan")}, ValueError, "load takes a number"),
    ({"setup": ["at 1m ac on"]}, battmgr.ScenarioError, "without 'at'"),
    ({"setup": ["expect soc > 1"]}, battmgr.ScenarioError, "belong to scenarios"),
    ({"setup": ["ac on\nload 5"]}, ValueError, "one statement at a time"),
    ({"seed": -2}, ValueError, "bad seed"),
])
def test_a_bad_world_is_refused_and_leaves_no_handheld(kwargs, error, text):
    with pytest.raises(error, match=text):
        battmgr.Handheld(**kwargs)
    with battmgr.Handheld():
        pass


@pytest.mark.parametrize("call, error, text", [
    (lambda h: h.do("fly"), battmgr.ScenarioError, "unknown word 'fly'"),
    (lambda h: h.do("battery capacity 1800"), battmgr.ScenarioError, "setup"),
    (lambda h: h.do("end"), battmgr.ScenarioError, "belong to scenarios"),
    (lambda h: h.do("suspend during refresh"), battmgr.ScenarioError, "belongs to scenarios"),
    (lambda h: h.do("clients 5"), battmgr.ScenarioError, "belongs to scenarios"),
    (lambda h: h.do(7), TypeError, "a statement is a text"),
    (lambda h: h["sock"], KeyError, "no observable 'sock'"),
    (lambda h: h.page["soc"], KeyError, "no page field 'soc'"),
    (lambda h: h.page.__setitem__("soc", 1), KeyError, "no page field 'soc'"),
    (lambda h: h.page.__setitem__("ReserveLevel", "2\nac on"), ValueError, "takes a number"),
    (lambda h: h.run_for("soon"), ValueError, "bad duration 'soon'"),
    (lambda h: h.run_for(-1), ValueError, "bad duration"),
    (lambda h: h.run_until(True, "1m"), TypeError, "a condition"),
    (lambda h: h.run_until(lambda h: False, "forever"), ValueError, "bad duration 'forever'"),
    (lambda h: h.ioctl(0, b"ab"), ValueError, "one byte"),
    (lambda h: setattr(h, "load", "lots"), ValueError, "load takes a number"),
    (lambda h: h.trace("/nonexistent/dir/t.csv"), ValueError, "cannot write"),
    (lambda h: h.trace(columns=["sock"]), battmgr.ScenarioError, "unknown observable"),
    (lambda h: h.trace(every=0), ValueError, "longer than 0"),
    (lambda h: h.vcd("/nonexistent/dir/d.vcd"), ValueError, "cannot write"),
])
def test_a_bad_call_is_refused_and_the_handheld_goes_on(handheld, call, error, text):
    with pytest.raises(error, match=text):
        call(handheld)
    handheld.run_for("1m")
    assert handheld.page["PageSignature"] == -0x55555556


def test_a_closed_handheld_says_so():
    h = battmgr.Handheld()
    h.close()
    h.close()  # twice is fine
    assert h.closed and "closed" in repr(h)
    for call in [lambda: h.run_for("1m"), lambda: h["soc"], lambda: h.page["BatteryPercent"], lambda: h.ac(True)]:
        with pytest.raises(ValueError, match="closed"):
            call()
