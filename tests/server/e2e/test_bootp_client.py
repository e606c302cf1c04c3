"""fernload's BOOTP reply as a real client sees it: ISC dhclient, sending the
vendor class of a boot class in the table, takes the reply (a plain BOOTP
reply, without DHCP message type) and configures the assigned address."""

import shutil
import time

import pytest

from install_lab import InstallLab, write_package
from server_lines import WAITING
from test_install import served  # noqa: F401  (fixture)

HOOK = """#!/bin/sh
# dhclient's hook: configure what the server gave, and note it for the test.
echo "$reason $new_ip_address $new_subnet_mask" >> {log}
case "$reason" in BOUND|RENEW|REBIND|REBOOT)
	ip addr add "$new_ip_address/32" dev "$interface";;
esac
"""


def test_dhclient_configures_the_assigned_address(lab, served, tmp_path):
    if not shutil.which("dhclient"):
        pytest.fail("dhclient is missing: tools/setup installs isc-dhcp-client")
    net = InstallLab(lab)
    client = net.add_device()
    mac = net.mac(client)
    system = write_package(tmp_path / "system.zvp", "system", "arm64")
    server = net.start_server(served[0], "-i", "eth0", "-a", "192.168.88.40", system)
    server.wait_for_line(WAITING)

    log = tmp_path / "hook.log"
    hook = tmp_path / "hook"
    hook.write_text(HOOK.format(log=log))
    hook.chmod(0o755)
    config = tmp_path / "dhclient.conf"
    config.write_text('send vendor-class-identifier "ARM64__boot";\n'
                      "request subnet-mask;\ntimeout 20;\ninitial-interval 1;\n")
    client.run("dhclient", "-1", "-v", "-cf", str(config), "-sf", str(hook),
               "-lf", str(tmp_path / "leases"), "-pf", str(tmp_path / "pid"), "eth0", timeout=60)

    server.wait_for_line(f"Assigned 192.168.88.40 to {mac}")
    assert "BOUND 192.168.88.40" in log.read_text()
    addresses = client.ip("-4", "-o", "addr", "show", "dev", "eth0").stdout
    assert "inet 192.168.88.40/32" in addresses
    client.run("dhclient", "-x", "-pf", str(tmp_path / "pid"), check=False)
