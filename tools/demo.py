#!/usr/bin/python3
"""Shows one install: fernload in one network namespace and an emulated arm64
device in another, on one Ethernet segment (a bridge in a third namespace).
Prints fernload's own output and what the device received; removes the
namespaces again, also on failure.

    tools/demo.py FERNLOAD_PROGRAM
"""

import json
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "server", "e2e"))

from install_lab import InstallLab, write_file, write_package  # noqa: E402
from netns import Lab  # noqa: E402
from server_lines import WAITING  # noqa: E402


def main():
    program = sys.argv[1]
    lab = Lab()
    try:
        with tempfile.TemporaryDirectory(prefix="fernload-demo-") as work:
            system = write_package(os.path.join(work, "system-7.1-arm64.zvp"), "system", "arm64", 200_000)
            tools = write_package(os.path.join(work, "tools-7.1-arm64.zvp"), "tools", "arm64", 40_000)
            script = write_file(os.path.join(work, "first-boot.rsc"), b"/system identity set name=demo\n")
            net = InstallLab(lab)
            device = net.add_device()
            command = [program, "-i", "eth0", "-s", script, system, tools]
            print("$ " + " ".join(os.path.basename(a) if a.startswith(work) else a for a in command))
            server = net.start_server(*command)
            server.wait_for_line(WAITING)
            received = os.path.join(work, "received")
            run = net.start_device(device, received)
            status = server.wait_exit(300)
            for line in server.output():
                print("fernload: " + line)
            print(f"fernload exited with status {status}")
            run.wait_exit(60)
            result = json.loads(run.output()[-1])
            if not result.get("ok"):
                print(f"the device failed: {result.get('error')}")
                return 1
            print(f"device {result['mac']} booted {result['boot_file']} "
                  f"({result['image_size']} bytes) and received:")
            for name, size in result["files"]:
                print(f"    {name:28} {size:8} bytes")
            return status
    finally:
        lab.close()


if __name__ == "__main__":
    sys.exit(main())
