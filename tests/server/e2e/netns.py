"""Network namespaces for the end-to-end tests.

A `Lab` owns everything one test makes: namespaces, the veth pairs and bridges
between them, and the programs it starts inside them. `Lab.close()` stops the
programs and deletes the namespaces (which takes their interfaces with them);
the `lab` fixture of conftest.py calls it whatever the outcome of the test.
Nothing is ever created in the machine's own namespace: every interface is
made directly inside the namespace it belongs to.

    lab = Lab()
    server, device = lab.namespace("server"), lab.namespace("device")
    lab.veth(server, "eth0", device, "eth0")
    server.ip("addr", "add", "192.168.88.1/24", "dev", "eth0")
    server.up("eth0"); device.up("eth0")
    fernload = lab.start(server, [binary, "-i", "eth0", "system.zvp"])
    fernload.wait_for_line("Waiting for Quorvix...")
    lab.close()
"""

import ctypes
import itertools
import os
import re
import signal
import subprocess
import threading
import time

NAME_PREFIX = "fle2e-"
_numbers = itertools.count()


_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_the_test():
    # A test process that is killed outright (a CTest time-out) cannot clean
    # up: its programs then end with it instead of running on unseen.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def _pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def remove_stale_namespaces():
    """Deletes the namespaces of earlier runs whose test process is gone
    (killed before it could clean up). Namespaces of live runs stay."""
    listing = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
    for line in listing.splitlines():
        name = line.split()[0] if line.split() else ""
        match = re.fullmatch(re.escape(NAME_PREFIX) + r"(\d+)-.*", name)
        if match and not _pid_alive(int(match.group(1))):
            subprocess.run(["ip", "netns", "del", name], capture_output=True)


class Namespace:
    def __init__(self, name):
        self.name = name

    def command(self, *command):
        return ["ip", "netns", "exec", self.name, *command]

    def run(self, *command, check=True, **kwargs):
        # No command of a test may hang it: past the limit, subprocess raises
        # TimeoutExpired, which names the command.
        kwargs.setdefault("timeout", 60)
        kwargs.setdefault("capture_output", True)
        kwargs.setdefault("text", True)
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        result = subprocess.run(self.command(*command), **kwargs)
        if check and result.returncode != 0:
            raise RuntimeError(f"{' '.join(command)} in {self.name} failed: {result.stderr.strip()}")
        return result

    def ip(self, *args, check=True):
        return self.run("ip", *args, check=check)

    def up(self, interface):
        self.ip("link", "set", interface, "up")

    def down(self, interface):
        self.ip("link", "set", interface, "down")

    def add_address(self, interface, cidr):
        self.ip("addr", "add", cidr, "dev", interface)

    def __repr__(self):
        return f"Namespace({self.name})"


class Segment:
    """An Ethernet segment: a bridge in a namespace of its own, to which
    member namespaces are attached by veth pairs."""

    def __init__(self, lab, namespace):
        self.lab = lab
        self.namespace = namespace
        self.ports = 0
        namespace.ip("link", "add", "br0", "type", "bridge")
        namespace.up("br0")

    def attach(self, member, interface="eth0", up=True):
        port = f"port{self.ports}"
        self.ports += 1
        self.lab.veth(member, interface, self.namespace, port)
        self.namespace.ip("link", "set", port, "master", "br0")
        self.namespace.up(port)
        if up:
            member.up(interface)
        return port


class Process:
    """A program running in a namespace; its standard output (with standard
    error merged) is collected line by line as it comes."""

    def __init__(self, namespace, command, **kwargs):
        self.command = command
        self.popen = subprocess.Popen(namespace.command(*command), stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                      preexec_fn=_die_with_the_test, **kwargs)
        self.lines = []
        self._changed = threading.Condition()
        self._eof = False
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.popen.stdout:
            with self._changed:
                self.lines.append(raw.decode(errors="replace").rstrip("\n"))
                self._changed.notify_all()
        with self._changed:
            self._eof = True
            self._changed.notify_all()

    def output(self):
        with self._changed:
            return list(self.lines)

    def wait_for_line(self, line, timeout=20.0):
        """Waits until `line` has been printed; returns its index. Fails,
        showing the output so far, when the program ends or the generous
        time-out passes first."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while line not in self.lines:
                left = deadline - time.monotonic()
                if self._eof or left <= 0:
                    raise AssertionError(f"{line!r} never came; output: {self.lines!r}, "
                                         f"status {self.popen.poll()}")
                self._changed.wait(left)
            return self.lines.index(line)

    def wait_for_line_count(self, count, timeout=20.0):
        """Waits until at least `count` lines have been printed; returns them."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while len(self.lines) < count:
                left = deadline - time.monotonic()
                if self._eof or left <= 0:
                    raise AssertionError(f"{count} lines never came; output: {self.lines!r}")
                self._changed.wait(left)
            return list(self.lines)

    def wait_exit(self, timeout=20.0):
        """The exit status, once the program has ended and its output is in."""
        try:
            status = self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"still running; output: {self.output()!r}")
        self._reader.join(timeout)
        return status

    def running(self):
        return self.popen.poll() is None

    def stop(self):
        if self.popen.poll() is None:
            self.popen.kill()
        self.popen.wait()
        self._reader.join(5)


class Lab:
    def __init__(self):
        remove_stale_namespaces()
        self.namespaces = []
        self.processes = []

    def namespace(self, role="ns"):
        name = f"{NAME_PREFIX}{os.getpid()}-{role}{next(_numbers)}"
        subprocess.run(["ip", "netns", "add", name], check=True, capture_output=True)
        namespace = Namespace(name)
        self.namespaces.append(namespace)
        return namespace

    def veth(self, a, a_interface, b, b_interface):
        """A veth pair with one end in each namespace; both ends start down."""
        subprocess.run(["ip", "link", "add", "name", a_interface, "netns", a.name, "type", "veth",
                        "peer", "name", b_interface, "netns", b.name], check=True, capture_output=True)

    def segment(self):
        return Segment(self, self.namespace("segment"))

    def start(self, namespace, command, **kwargs):
        process = Process(namespace, command, **kwargs)
        self.processes.append(process)
        return process

    def close(self):
        for process in self.processes:
            process.stop()
        for namespace in reversed(self.namespaces):
            subprocess.run(["ip", "netns", "del", namespace.name], capture_output=True)
        self.processes.clear()
        self.namespaces.clear()
