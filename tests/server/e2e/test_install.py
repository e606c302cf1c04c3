"""The whole road of a device, end to end: BOOTP, the boot image over TFTP and
the install protocol, against the real fernload in namespaces, with devices
played by device.py."""

import os
import time

import pytest

from install_lab import (InstallLab, SERVER_ADDRESS, device_result, file_bytes, received_files,
                         write_file, write_package)
from server_lines import WAITING


@pytest.fixture
def served():
    """fernload built with the test boot images, and the folder they came from."""
    binary = os.environ.get("FERNLOAD_TEST_BUILD")
    images = os.environ.get("FERNLOAD_TEST_IMAGES")
    if not binary or not images:
        pytest.fail("FERNLOAD_TEST_BUILD and FERNLOAD_TEST_IMAGES must be set")
    return binary, images


@pytest.fixture
def packages(tmp_path):
    """A typical command line's packages: the arm64 system package, a second
    arm64 package, a powerpc package that an arm64 device must not get, a
    .zvd sent to everyone, and a script."""
    return {
        "system": write_package(tmp_path / "system-arm64.zvp", "system", "arm64", 70_000),
        "extra": write_package(tmp_path / "tools.zvp", "tools", "arm64", 3 * 1024),
        "other": write_package(tmp_path / "system-ppc.zvp", "system", "powerpc", 9_000),
        # A .zvd is a package file too; its architecture does not matter.
        "data": write_package(tmp_path / "docs.zvd", "docs", "mips", 2_500),
        "script": write_file(tmp_path / "setup.rsc", b"/system identity set name=qx\n"),
    }


def after_waiting(lines):
    return lines[lines.index(WAITING) + 1:]


def test_one_device_is_installed_end_to_end(lab, served, packages, tmp_path):
    binary, images = served
    net = InstallLab(lab)
    device = net.add_device()
    mac = net.mac(device)
    server = net.start_server(binary, "-i", "eth0", "-s", packages["script"], packages["other"],
                              packages["system"], packages["data"], packages["extra"])
    server.wait_for_line(WAITING)
    out = tmp_path / "received"
    result = device_result(net.start_device(device, out, extra=["--image-out", str(tmp_path / "image")]))

    assert result["ok"], result
    assert server.wait_exit() == 0
    assert after_waiting(server.output()) == [
        f"Assigned 192.168.88.2 to {mac}",
        f"Booting device {mac} into setup mode",
        f"Formatting device {mac}",
        f"Sending packages to device {mac}",
        f"Packages and configuration script sent to device {mac}",
        f"Rebooting device {mac}",
        f"Successfully finished installing device {mac}",
    ]
    assert result["address"] == "192.168.88.2" and result["server"] == SERVER_ADDRESS
    assert result["boot_file"] == "linux.arm64"
    assert file_bytes(tmp_path / "image") == file_bytes(os.path.join(images, "arm64"))
    # The second line echoes the device's second field, its serial number
    # (device.py: QX200- and the last six hex digits of its MAC address).
    assert result["offer"][:3] == ["OFFR", "QX200-" + mac.replace(":", "")[-6:], ""]
    # The system package first, then the device's other packages and every
    # .zvd in command-line order, the script last under its device name.
    assert received_files(out) == [
        ("system-arm64.zvp", file_bytes(packages["system"])),
        ("docs.zvd", file_bytes(packages["data"])),
        ("tools.zvp", file_bytes(packages["extra"])),
        ("autorun.scr", file_bytes(packages["script"])),
    ]


@pytest.mark.parametrize("options, config, offer_line", [
    ([], None, "keep"),
    (["-e"], b"", ""),
    (["-r", "-b"], None, ""),
], ids=["kept configuration", "empty configuration", "reset and remove branding"])
def test_offer_and_configuration(lab, served, packages, tmp_path, options, config, offer_line):
    binary, _ = served
    net = InstallLab(lab)
    device = net.add_device()
    mac = net.mac(device)
    server = net.start_server(binary, *options, "-i", "eth0", packages["system"])
    server.wait_for_line(WAITING)
    out = tmp_path / "received"
    result = device_result(net.start_device(device, out))

    assert result["ok"], result
    assert server.wait_exit() == 0
    assert result["offer"][2] == offer_line
    assert result["offer"][3] == ("removeBranding" if "-b" in options else "")
    expected = [("system-arm64.zvp", file_bytes(packages["system"]))]
    if config is not None:
        expected.append(("autorun.scr", config))
    assert received_files(out) == expected
    assert f"Packages sent to device {mac}" in server.output()


def test_a_repeated_option_takes_its_last_value(lab, served, packages, tmp_path):
    """--mac, -s, -i and -a given twice: the second value is the one used."""
    binary, _ = served
    net = InstallLab(lab)
    device = net.add_device()
    mac = net.mac(device)
    first_script = write_file(tmp_path / "first.rsc", b"/system identity set name=first\n")
    server = net.start_server(binary, "--mac", "02:00:00:00:00:01", "--mac", mac,
                              "-s", first_script, "-s", packages["script"], "-i", "eth9", "-i", "eth0",
                              "-a", "192.168.88.200", "-a", "192.168.88.7", packages["system"])
    server.wait_for_line(WAITING)
    out = tmp_path / "received"
    result = device_result(net.start_device(device, out))

    assert result["ok"], result
    assert server.wait_exit() == 0
    assert result["address"] == "192.168.88.7"
    assert received_files(out) == [
        ("system-arm64.zvp", file_bytes(packages["system"])),
        ("autorun.scr", file_bytes(packages["script"])),
    ]


def test_many_devices_at_once(lab, served, packages, tmp_path):
    binary, _ = served
    net = InstallLab(lab)
    devices = [net.add_device() for _ in range(8)]
    server = net.start_server(binary, "-m", "-i", "eth0", packages["system"], packages["data"])
    server.wait_for_line(WAITING)
    runs = [net.start_device(d, tmp_path / f"device{i}") for i, d in enumerate(devices)]
    results = [device_result(run) for run in runs]

    assert all(r["ok"] for r in results), results
    assert sorted(r["address"] for r in results) == sorted(f"192.168.88.{n}" for n in range(2, 10))
    for index, result in enumerate(results):
        assert received_files(tmp_path / f"device{index}") == [
            ("system-arm64.zvp", file_bytes(packages["system"])),
            ("docs.zvd", file_bytes(packages["data"])),
        ]
        assert f"Successfully finished installing device {result['mac']}" in server.output()
    assert server.running()


def test_install_once_ignores_a_finished_device(lab, served, packages, tmp_path):
    binary, _ = served
    net = InstallLab(lab)
    device = net.add_device()
    mac = net.mac(device)
    server = net.start_server(binary, "-m", "-o", "-i", "eth0", packages["system"])
    server.wait_for_line(WAITING)
    assert device_result(net.start_device(device))["ok"]
    server.wait_for_line(f"Successfully finished installing device {mac}")

    again = device_result(net.start_device(device, extra=["--give-up", "2", "--stop-after", "bootp"]))
    assert not again["ok"]
    server.wait_for_line(f"Ignoring {mac}, already installed once")
    assert server.output().count(f"Assigned 192.168.88.2 to {mac}") == 1


def test_lossy_reordering_links(lab, served, packages, tmp_path):
    binary, _ = served
    net = InstallLab(lab)
    devices = [net.add_device(loss=0.1, reorder=0.1) for _ in range(3)]
    server = net.start_server(binary, "-m", "-i", "eth0", "-s", packages["script"],
                              packages["system"], packages["extra"])
    server.wait_for_line(WAITING)
    runs = [net.start_device(d, tmp_path / f"device{i}", extra=["--timeout", "0.1"])
            for i, d in enumerate(devices)]
    results = [device_result(run, timeout=300) for run in runs]

    assert all(r["ok"] for r in results), results
    assert sum(r["resends"] for r in results) > 0, "the links lost nothing"
    for index in range(len(devices)):
        assert received_files(tmp_path / f"device{index}") == [
            ("system-arm64.zvp", file_bytes(packages["system"])),
            ("tools.zvp", file_bytes(packages["extra"])),
            ("autorun.scr", file_bytes(packages["script"])),
        ]


def test_a_lost_answer_at_the_counter_wrap_is_sent_again(lab, served, packages, tmp_path):
    """About 64 MiB into an install the server's frame counter for a device
    wraps from 65535 to 0. The device gets there sooner with NACKs, which
    the server counts without answering, then loses the answer that carries
    counter 0 and repeats its request: it must get that piece again."""
    binary, _ = served
    net = InstallLab(lab)
    device = net.add_device()
    server = net.start_server(binary, "-i", "eth0", packages["system"])
    server.wait_for_line(WAITING)
    out = tmp_path / "received"
    result = device_result(net.start_device(device, out, extra=["--cross-counter-wrap"]), timeout=300)

    assert result["ok"], result
    assert result["lost_answers"] == 1
    assert server.wait_exit() == 0
    assert received_files(out) == [("system-arm64.zvp", file_bytes(packages["system"]))]
