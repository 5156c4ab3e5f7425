"""The module's names for the observables are battsim's."""

import subprocess

import battmgr


def test_fields_are_battsims(battsim):
    listed = subprocess.run([battsim.program, "--fields"], capture_output=True, text=True, check=True).stdout
    names = [line.split()[0] for line in listed.splitlines() if line.strip()]
    assert list(battmgr.fields()) == names


def test_every_unit_names_a_known_observable():
    names = set(battmgr.fields())
    from battmgr import _units
    assert set(_units._PAGE_UNITS) <= names
    assert set(_units._OTHER_UNITS) - {"t"} <= names


def test_the_version_is_battsims(battsim):
    said = subprocess.run([battsim.program, "--version"], capture_output=True, text=True, check=True).stdout
    assert said == f"battsim (battmgr) {battmgr.__version__}\n"
