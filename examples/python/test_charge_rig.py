"""A rig of a platform engineer's, in pytest: the charger on a low battery.

With the adapter plugged in, the driver publishes it at its next pass, asks for charge, and blinks the charge
LED fast below half full; it lets the percentage reach 100 only once the charger has reported the full
charge, and then shows the LED steadily on.

    PYTHONPATH=build/python python3 -m pytest examples/python/test_charge_rig.py
"""

import pytest

import battmgr


@pytest.fixture
def handheld():
    with battmgr.Handheld(seed=1, soc=20, load=150, temperature=25) as h:
        h.run_for("1m")
        yield h


def test_the_adapter_is_published_and_charging_asked_for(handheld):
    h = handheld
    assert h.page["AcOnline"] == 0
    h.ac(True)
    assert h.run_until(lambda h: h.page["AcOnline"] == 1, limit="30s")
    h.run_for("10s")
    assert h.page["ChargerEnabled"] == 1
    assert h["led1"] == "fast"
    assert h["cell.ma"] > 0  # the cell is taking charge


def test_full_only_after_the_charger_says_so(handheld):
    h = handheld
    h.ac(True)
    assert h.run_until(lambda h: h.page["BatteryPercent"] == 100, limit="4h")
    assert h.page["FullChargeDetected"] == 1
    assert h["soc"] > 99
    h.run_for("1m")
    assert h["led1"] == "on" and h.page["ChargeLedSteady"] == 1
