"""The module's attributes: names, order, types and values."""

import ctypes
import inspect
import subprocess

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


SIGNATURES = [
    ("build_device_info_request", "(msg_id, dest_id=2)"),
    ("build_battery_request", "(msg_id, dest_id=2)"),
    ("build_runtime_info_request", "(msg_id, dest_id=2)"),
    ("build_sensor_config_request", "(msg_id, dest_id=2)"),
    ("build_device_status_request", "(msg_id, dest_id=2)"),
    ("build_enable_sensor_stream_request", "(msg_id, sample_rate_hz, dest_id=2)"),
    (
        "build_sensor_stream_config_request",
        '(msg_id, dest_id=..., sample_rate_hz=..., pressure_mode="raw", shear_mode="calibrated", '
        'imu_mode="calibrated", pressure_enabled=True, shear_enabled=False, acc_enabled=True, '
        "gyro_enabled=True, start_stream=True)",
    ),
    ("build_set_sensor_config_request", "(msg_id, sample_rate_hz, dest_id=2)"),
    ("build_start_sensor_stream_request", "(msg_id, dest_id=2)"),
    ("build_stop_sensor_stream_request", "(msg_id, dest_id=2)"),
    ("build_get_factory_config_request", "(msg_id, dest_id=2)"),
    (
        "build_set_factory_config_request",
        "(msg_id, serial_number, device_id, model_name, mac_address, factory_key, dest_id=2)",
    ),
    ("calibrate_pressure", "(resistances, device_id)"),
    ("derive_shear", "(resistances, device_id)"),
    ("register_ble_write_callback", "(cb)"),
    ("register_device_event_callback", "(cb)"),
    ("register_dfu_progress_callback", "(cb)"),
    ("start_dfu", "(device_id, firmware)"),
    ("start_mock_dfu", "(device_id)"),
    ("abort_dfu", "(device_id)"),
    ("feed_received_data", "(device_id, data)"),
    ("parse_foot_side", "(manufacturer_data)"),
]

DOCSTRINGS = {
    "calibrate_pressure": "Convert resistance values in ohms to calibrated normal load values in newtons.",
    "derive_shear": "Derive (force_x, force_y, normal_force) in newtons from resistance values in ohms.",
}


def test_all_ends_with_the_functions_in_order():
    assert len(zd.__all__) == 35
    assert zd.__all__[13:] == [name for name, _ in SIGNATURES]
    assert all(hasattr(zd, name) for name in zd.__all__)


def test_functions_show_their_signatures_and_docstrings():
    for name, signature in SIGNATURES:
        function = getattr(zd, name)
        assert type(function).__name__ == "builtin_function_or_method"
        assert function.__text_signature__ == signature
        assert function.__doc__ == DOCSTRINGS.get(name), name
        parameters = inspect.signature(function).parameters.values()
        assert all(p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD for p in parameters), name
    defaults = inspect.signature(zd.build_sensor_stream_config_request).parameters
    assert defaults["dest_id"].default is Ellipsis and defaults["start_stream"].default is True
    assert inspect.signature(zd.build_battery_request).parameters["dest_id"].default == 2


def test_the_module_file_exports_the_c_face_and_its_entry_point_only():
    symbols = subprocess.run(["nm", "-D", "--defined-only", zd.__file__], check=True, capture_output=True,
                             text=True).stdout.split()[2::3]
    assert "PyInit_ro_zirazi_dor" in symbols and "zris_build_battery_request" in symbols
    assert [name for name in symbols if not name.startswith("zris_")] == ["PyInit_ro_zirazi_dor"]
    c_face = ctypes.CDLL(zd.__file__)
    c_face.zris_parse_foot_side.restype = ctypes.c_uint8
    assert c_face.zris_parse_foot_side(b"\x03", 1) == 3


def stub_functions():
    """Every function of the stub installed beside the module, by qualified name."""
    import ast
    import os

    path = os.path.join(os.path.dirname(zd.__file__), "ro_zirazi_dor.pyi")
    with open(path) as stub:
        tree = ast.parse(stub.read())
    functions = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            functions[node.name] = node
        elif isinstance(node, ast.ClassDef):
            functions.update((node.name + "." + item.name, item) for item in node.body if isinstance(item, ast.FunctionDef))
    return functions


def test_the_stub_documents_every_function_and_the_keys_of_a_dict():
    import ast

    functions = stub_functions()
    assert set(name for name in zd.__all__ if callable(getattr(zd, name)) and name != "StreamParser") <= set(functions)
    undocumented = [name for name, node in functions.items() if not ast.get_docstring(node)]
    assert undocumented == []
    stats_doc = ast.get_docstring(functions["StreamParser.stats"])
    assert all(key in stats_doc for key in zd.StreamParser().stats())
    # The stub takes exactly what the module takes: a dict, not any mapping.
    annotation = functions["parse_foot_side"].args.args[0].annotation
    assert isinstance(annotation, ast.Subscript)
    assert getattr(annotation.value, "id", None) == "Dict"
