import os

import pytest


@pytest.fixture
def tools_dir():
    """The folder of the kernel Image tools, as the build gives it to CTest."""
    path = os.environ.get("BOOTWRAP_TOOLS")
    if not path or not os.path.isdir(path):
        pytest.fail("BOOTWRAP_TOOLS must name the folder of mkinitrd-section and unpack-arm64-kernel")
    return path
