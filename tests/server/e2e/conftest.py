import os

import pytest

from netns import Lab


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
