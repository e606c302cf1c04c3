"""A test that skips itself passes unseen: pytest exits with 0. Where every
end-to-end test must run (FERNLOAD_E2E_MUST_RUN=1, set by tools/test), a
skip is a failure. Shown on a test that needs a lab, run as a user without
root, so that it skips the way every end-to-end test would."""

import os
import shutil
import subprocess
import sys
import tempfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
NOBODY = "65534"


def run_as_nobody(folder, must_run):
    environment = {key: value for key, value in os.environ.items() if key != "FERNLOAD_E2E_MUST_RUN"}
    if must_run:
        environment["FERNLOAD_E2E_MUST_RUN"] = "1"
    return subprocess.run(
        ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
         sys.executable, "-B", "-m", "pytest", "-q", "-p", "no:cacheprovider", "test_needs_a_lab.py"],
        cwd=folder, env=environment, capture_output=True, text=True, timeout=120)


@pytest.mark.parametrize("must_run, status", [(False, 0), (True, 1)],
                         ids=["skip passes", "skip fails where every test must run"])
def test_a_skip_fails_only_where_every_test_must_run(must_run, status):
    if os.geteuid() != 0:
        pytest.skip("running a test as another user needs root")
    # A folder that the other user can read (pytest's own are root's only).
    with tempfile.TemporaryDirectory(prefix="fernload-skips-") as folder:
        os.chmod(folder, 0o755)
        for name in ("conftest.py", "netns.py"):
            shutil.copy(os.path.join(HERE, name), folder)
        with open(os.path.join(folder, "test_needs_a_lab.py"), "w") as f:
            f.write("def test_with_a_lab(lab):\n    pass\n")
        result = run_as_nobody(folder, must_run)

    assert result.returncode == status, result.stdout + result.stderr
    if must_run:
        assert "skipped where every end-to-end test must run" in result.stdout
        assert "network namespaces need root" in result.stdout
    else:
        assert "1 skipped" in result.stdout
