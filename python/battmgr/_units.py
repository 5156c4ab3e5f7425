"""The unit of every observable, as battsim's fields describe them."""

from . import _native

# The page's fields, as the driver publishes them.
_PAGE_UNITS = {
    "BatteryChargeAboveEmpty": "mAh", "BatteryFullCapacity": "mAh", "BatteryEmptyThreshold": "mAh",
    "BatteryCurrent": "mA", "BatteryPercent": "%", "BatteryVoltage": "mV",
    "BatteryTemperature": "0.1 degC", "RemainingCharge": "mAh", "BatteryEmptyCapacity": "mAh",
    "BatteryActiveEmptyCapacity": "mAh", "BatterySenseScale": "0.25 mOhm", "RemainingEnergy": "J",
    "BatteryLifetimeDischarge": "mAh", "BatteryRoomTempCapacity": "mAh", "BatteryCycleCount": "cycles",
    "BatteryDesignCapacity": "mAh", "ReserveLevel": "48 mAh",
}
# The world's and the platform's own.
_OTHER_UNITS = {
    "t": "s", "soc": "%", "cell.mv": "mV", "cell.capacity": "mAh", "cell.cycles": "cycles",
    "cell.ma": "mA", "supply.ma": "mA",
}


def unit(name):
    """The unit of an observable ('mV', '%', '0.1 degC', ...); '' for a state, a flag or a count."""
    return _PAGE_UNITS.get(name) or _OTHER_UNITS.get(name, "")


def fields():
    """Every observable as battsim --fields lists it: {name: description}."""
    return dict(_native.fields())
