"""Lines of fernload's output that many tests wait for or compare."""

# The last line of a start-up: from here on the server answers devices.
WAITING = "Waiting for Quorvix..."
