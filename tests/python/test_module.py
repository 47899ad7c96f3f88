"""The module's attributes: names, order, types and values."""

import ro_zirazi_dor as zd

CONSTANTS = [
    ("__version__", str, "0.4.0"),
    ("DEVICE_LEFT", int, 2),
    ("DEVICE_RIGHT", int, 3),
    ("PRESSURE_CHANNELS", int, 48),
    ("SHEAR_CHANNELS", int, 3),
    ("DEFAULT_SAMPLE_RATE_HZ", int, 50),
    ("COMPANY_ID_VELMARA", int, 0x4556),
    ("COMPANY_ID_LEGACY", int, 0x5202),
    ("INSOLE_MANUFACTURER_IDS", tuple, (0x4556, 0x5202)),
    ("INSOLE_SERVICE_UUID", str, "9c3f7e15-0001-ae21-bf63-0242ac130002"),
    ("INSOLE_TX_UUID", str, "9c3f7e15-0002-ae21-bf63-0242ac130002"),
    ("INSOLE_RX_UUID", str, "9c3f7e15-0003-ae21-bf63-0242ac130002"),
]


def test_constants_have_their_types_and_values():
    for name, kind, value in CONSTANTS:
        attribute = getattr(zd, name)
        assert type(attribute) is kind, name
        assert attribute == value, name


def test_all_lists_the_attributes_in_order():
    assert zd.__all__[:12] == [name for name, _, _ in CONSTANTS]
    assert zd.__all__[12] == "StreamParser"
    assert isinstance(zd.StreamParser, type)
    assert zd.StreamParser.__module__ == "ro_zirazi_dor"
