import os

import pytest

from netns import Lab

# Set by tools/test: there every end-to-end test must run, so that a test
# that skips itself (without root, say) fails the run instead of passing
# unseen.
MUST_RUN = "FERNLOAD_E2E_MUST_RUN"


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.skipped and os.environ.get(MUST_RUN) == "1" and not hasattr(report, "wasxfail"):
        reason = report.longrepr[2] if isinstance(report.longrepr, tuple) else str(report.longrepr)
        report.outcome = "failed"
        report.longrepr = f"skipped where every end-to-end test must run ({MUST_RUN}=1): {reason}"


@pytest.fixture
def lab():
    if os.geteuid() != 0:
        pytest.skip("network namespaces need root")
    lab = Lab()
    try:
        yield lab
    finally:
        lab.close()


@pytest.fixture
def fernload():
    """The program under test, as the build gives it to CTest."""
    path = os.environ.get("FERNLOAD")
    if not path or not os.access(path, os.X_OK):
        pytest.fail("FERNLOAD must name the fernload program")
    return path


@pytest.fixture
def version_line():
    return "Version: " + os.environ.get("FERNLOAD_VERSION", "")
