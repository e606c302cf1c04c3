#!/usr/bin/python3
"""The whole chain of the arm64 image: a device (device.py) fetches it from
a running fernload over TFTP, gets exactly the image that the build made,
and that image, as fetched, boots the kernel to the RAM disk's /init under
QEMU.

usage: fernload_chain.py FERNLOAD BUILT_IMAGE WORK -- QEMU_BOOT_ARGUMENTS...
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "server", "e2e"))

from install_lab import InstallLab, device_result, write_package  # noqa: E402
from netns import Lab  # noqa: E402
from server_lines import WAITING  # noqa: E402


def main():
    separator = sys.argv.index("--")
    fernload, built_image, work = sys.argv[1:separator]
    qemu_boot = sys.argv[separator + 1:]
    os.makedirs(work, exist_ok=True)
    fetched = os.path.join(work, "fetched.img")
    lab = Lab()
    try:
        net = InstallLab(lab)
        device = net.add_device()
        system = write_package(os.path.join(work, "system.zvp"), "system", "arm64")
        server = net.start_server(fernload, "-i", "eth0", system)
        server.wait_for_line(WAITING)
        result = device_result(net.start_device(
            device, extra=["--stop-after", "tftp", "--image-out", fetched]), timeout=300)
        assert result["ok"], result
        assert result["boot_file"] == "linux.arm64", result
        server.wait_for_line(f"Booting device {result['mac']} into setup mode")
    finally:
        lab.close()
    with open(fetched, "rb") as f, open(built_image, "rb") as g:
        assert f.read() == g.read(), "the image fetched over TFTP differs from the built one"
    print(f"fetched {result['image_size']} bytes, equal to {built_image}")
    boot = subprocess.run([sys.executable, os.path.join(HERE, "qemu_boot.py"), *qemu_boot,
                           "--kernel-image", fetched, "--work", os.path.join(work, "qemu")])
    return boot.returncode


if __name__ == "__main__":
    sys.exit(main())
