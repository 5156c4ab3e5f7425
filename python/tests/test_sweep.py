"""battmgr.sweep: battsim sweep's rows as a DataFrame, from a plan or a grid; bad grids refused."""

import subprocess

import pytest

import battmgr

pandas = pytest.importorskip("pandas")

SCENARIO = "battery soc ${soc}%\nload ${load}\nat 30m expect BatteryPercent >= 40\nat 1h end\n"


@pytest.fixture
def plan(tmp_path):
    (tmp_path / "hour.scn").write_text(SCENARIO)
    path = tmp_path / "hour.plan"
    path.write_text("scenario hour.scn\nparam soc = 30, 60\nparam load = 100, 400\nseeds 1, 2\n")
    return path


def test_rows_are_battsim_sweeps(plan, tmp_path, battsim):
    out = tmp_path / "battsim.csv"
    subprocess.run([battsim.program, "sweep", str(plan), "--jobs", "2", "--out", str(out)], check=False,
                   capture_output=True)
    expected = pandas.read_csv(out, keep_default_na=False, na_values=[""])
    frame = battmgr.sweep(plan, jobs=2)
    pandas.testing.assert_frame_equal(frame, expected)
    assert list(frame["point"]) == list(range(8))
    assert frame.attrs == {"points": 8, "failed": int((frame["exit"] != 0).sum())}
    # The low battery fails its check at 30 minutes, the full one holds.
    failed = frame[frame["exit"] != 0]
    assert set(failed["soc"]) == {30} and len(failed) == 4


def test_a_grid_is_the_plan_it_stands_for(plan, tmp_path):
    from_plan = battmgr.sweep(plan, jobs=1)
    from_file = battmgr.sweep({"scenario": str(tmp_path / "hour.scn"), "soc": [30, 60], "load": (100, 400),
                               "seeds": range(1, 3)}, jobs=3)
    from_text = battmgr.sweep({"scenario": SCENARIO, "soc": [30, 60], "load": [100, 400], "seeds": [1, 2]})
    pandas.testing.assert_frame_equal(from_file, from_plan)
    # A scenario given as text is written beside the plan: only its name in the messages differs.
    pandas.testing.assert_frame_equal(from_text.drop(columns=["message"]), from_plan.drop(columns=["message"]))
    strip = lambda m: m.split(".scn", 1)[-1] if isinstance(m, str) else m
    assert list(from_text["message"].map(strip)) == list(from_plan["message"].map(strip))


@pytest.mark.parametrize("grid, kwargs, error, text", [
    ({"soc": [30]}, {}, ValueError, "names its scenario"),
    ({"scenario": SCENARIO, "s o c": [30], "load": [1]}, {}, ValueError, "bad parameter name"),
    ({"scenario": SCENARIO, "soc": ["30,40"], "load": [1]}, {}, ValueError, "bad value"),
    ({"scenario": SCENARIO, "soc": [None], "load": [1]}, {}, ValueError, "a number or a word"),
    ({"scenario": SCENARIO, "soc": [30], "load": [1], "seeds": [-1]}, {}, ValueError, "bad seed"),
    ({"scenario": SCENARIO, "soc": [30]}, {}, battmgr.ScenarioError, "load"),
    ({"scenario": SCENARIO, "soc": [300], "load": [1]}, {}, battmgr.ScenarioError, "out of range"),
    ({"scenario": SCENARIO, "soc": [30], "load": [1]}, {"jobs": 0}, ValueError, "jobs"),
    ("no_such.plan", {}, battmgr.ScenarioError, "no_such.plan"),
    (42, {}, TypeError, "a plan file or a grid"),
])
def test_a_bad_sweep_is_refused_before_anything_runs(grid, kwargs, error, text):
    with pytest.raises(error, match=text):
        battmgr.sweep(grid, **kwargs)
