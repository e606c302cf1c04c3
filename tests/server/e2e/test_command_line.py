"""Every refusal of the command line: the exact lines and status 1.

Each case runs the real program in a namespace of its own that has only a
loopback interface, down and without an address, so that the interface and
address steps meet the same empty world every time.
"""

import pytest

from packages import write_package, write_sparse_package

USAGE = object()  # stands for the eleven lines of the usage text


def usage_lines(program):
    return [
        program + " [-r] [-e] [-b] [-m [-o]] [-f] [-s <userscript>] [--mac <mac address>]"
        " {-i <interface> | -a <client-ip>} [PACKAGE]+",
        "\t-r  apply default configuration",
        "\t-e  apply empty configuration",
        "\t    -r and -e are mutually exclusive",
        "\t    by default existing configuration will be kept",
        "\t-b  remove branding",
        "\t-m  allow multiple installs",
        "\t-o  install each device once (only with -m)",
        "\t-f  ignore size constraints",
        "\t-c  allow concurrent fernload servers",
        "\t-v  verbose mode",
    ]


# {pkg} is a valid package file, {large} one of 3 GiB, {broken} a file that
# is not a package, {script} a readable script; the working folder holds
# nothing else.
CASES = {
    "no arguments": ([], ["No packages supplied", USAGE]),
    "-s last": (["-s"], ["Missing user script path", USAGE]),
    "-s takes -v as its path": (["-s", "-v", "{pkg}"], ["Invalid user script path -v"]),
    "--mac last": (["--mac"], ["Missing MAC address", USAGE]),
    "--mac all zero": (["--mac", "00:00:00:00:00:00", "{pkg}"], ["Invalid MAC address 00:00:00:00:00:00"]),
    "--mac unparsable": (["--mac", "11:22:33:44:55:66:77", "{pkg}"], ["Invalid MAC address 11:22:33:44:55:66:77"]),
    "-i last": (["-i"], ["Missing interface name", USAGE]),
    "-i of 17 characters": (["-i", "a" * 17, "{pkg}"], ["Interface name too long (> 16)"]),
    "-i of 16 characters passes to the interface list":
        (["-i", "b" * 16, "{pkg}"], ["Unknown interface " + "b" * 16]),
    "-i takes a value that begins with -": (["-i", "-v", "{pkg}"], ["Unknown interface -v"]),
    "-i empty counts as none": (["-i", "", "{pkg}"], ["<interface> or <client-ip> required", USAGE]),
    "-a last": (["-a"], ["Missing client ip address", USAGE]),
    "-a zero": (["-a", "0.0.0.0", "{pkg}"], ["Invalid client IP address"]),
    "-a unparsable": (["-a", "10.0.0.256", "{pkg}"], ["Invalid client IP address"]),
    # A repeated option: each value is checked when it is met, and a later
    # one replaces an earlier one.
    "--mac valid, then invalid": (["--mac", "02:00:00:00:00:01", "--mac", "zz", "{pkg}"],
                                  ["Invalid MAC address zz"]),
    "--mac invalid, then valid": (["--mac", "zz", "--mac", "02:00:00:00:00:01", "{pkg}"],
                                  ["Invalid MAC address zz"]),
    "-s readable, then missing": (["-s", "{script}", "-s", "missing.scr", "{pkg}"],
                                  ["Invalid user script path missing.scr"]),
    "-s missing, then readable": (["-s", "missing.scr", "-s", "{script}", "{pkg}"],
                                  ["Invalid user script path missing.scr"]),
    "-i x -i y": (["-i", "eth9", "-i", "eth8", "{pkg}"], ["Unknown interface eth8"]),
    "-i too long, then valid": (["-i", "a" * 17, "-i", "lo", "{pkg}"], ["Interface name too long (> 16)"]),
    "-a zero, then valid": (["-a", "0.0.0.0", "-a", "10.0.0.2", "{pkg}"], ["Invalid client IP address"]),
    "-a a -a b": (["-a", "10.0.0.2", "-a", "10.0.0.3", "{pkg}"],
                  ["Client IP 10.0.0.3 doesn't match any interface subnet"]),
    "-o without -m": (["-o", "-i", "lo", "{pkg}"],
                      ["Per-device install (-o) can only be used with multi-install (-m)", USAGE]),
    "-o is checked before -e with -r": (["-e", "-r", "-o"],
                                       ["Per-device install (-o) can only be used with multi-install (-m)", USAGE]),
    "-e with -r": (["-e", "-r", "{pkg}"], ["Cannot apply empty and default config at the same time", USAGE]),
    "-e with -s": (["-s", "{script}", "-e", "{pkg}"],
                   ["Cannot apply empty config and script at the same time", USAGE]),
    "single dash": (["-"], ["Unrecognized parameter -", USAGE]),
    "unknown option": (["-m", "-x", "{pkg}"], ["Unrecognized parameter -x", USAGE]),
    "option after the first package": (["-i", "lo", "{pkg}", "-v"], ["Invalid package path -v"]),
    "empty argument is a package path": ([""], ["Invalid package path "]),
    "missing package": (["-a", "10.0.0.2", "{pkg}", "missing.zvp"], ["Invalid package path missing.zvp"]),
    "not a package": (["-a", "10.0.0.2", "{broken}"], ["Could not read package {broken}"]),
    "a package beyond 2 GiB is read": (["-a", "10.0.0.2", "{pkg}", "{large}"],
                                       ["Client IP 10.0.0.2 doesn't match any interface subnet"]),
    "neither -i nor -a": (["{pkg}"], ["<interface> or <client-ip> required", USAGE]),
    "-a outside every subnet": (["--mac", "02:00:00:00:00:01", "-a", "10.0.0.2", "{pkg}"],
                                ["Client IP 10.0.0.2 doesn't match any interface subnet"]),
    "unknown interface": (["-c", "-f", "-v", "-i", "eth9", "{pkg}"], ["Unknown interface eth9"]),
    "announcements in their order": (["-m", "-o", "-b", "-e", "-i", "eth9", "{pkg}"],
                                     ["Will apply empty config", "Will remove branding",
                                      "Will install devices only once", "Unknown interface eth9"]),
    "-r with a script": (["-s", "{script}", "-r", "-i", "eth9", "{pkg}"],
                         ["Will reset to default config", "Unknown interface eth9"]),
}


@pytest.mark.parametrize("arguments, expected", CASES.values(), ids=CASES.keys())
def test_refusal(lab, fernload, version_line, tmp_path, arguments, expected):
    files = {
        "pkg": write_package(tmp_path / "system.zvp"),
        "large": write_sparse_package(tmp_path / "large.zvp", 3 << 30),
        "broken": str(tmp_path / "broken.zvp"),
        "script": str(tmp_path / "setup.scr"),
    }
    (tmp_path / "broken.zvp").write_bytes(b"not a package file")
    (tmp_path / "setup.scr").write_text("/system identity set name=test\n")
    arguments = [argument.format(**files) for argument in arguments]
    lines = [version_line]
    for line in expected:
        lines += usage_lines(fernload) if line is USAGE else [line.format(**files)]

    isolated = lab.namespace("cli")
    result = isolated.run(fernload, *arguments, check=False, cwd=tmp_path)

    assert result.stdout == "".join(line + "\n" for line in lines)
    assert result.returncode == 1
