import json
import os
import pathlib
import subprocess

import pytest

HERE = pathlib.Path(__file__).resolve().parent
SCENARIOS = pathlib.Path(os.environ.get("BATTMGR_SCENARIOS", HERE.parent.parent / "scenarios"))


@pytest.fixture
def scenarios():
    return SCENARIOS


@pytest.fixture
def battsim():
    """Runs the battsim of the same build: its exit status and what it wrote to --json."""
    program = os.environ.get("BATTSIM")
    if not program:
        pytest.skip("BATTSIM names no battsim to compare with")

    def run(*args, json_path=None):
        words = [program, "--quiet", *map(str, args)]
        if json_path is not None:
            words += ["--json", str(json_path)]
        done = subprocess.run(words, capture_output=True, text=True)
        report = json.loads(pathlib.Path(json_path).read_text()) if json_path is not None else None
        return done, report

    run.program = program
    return run
