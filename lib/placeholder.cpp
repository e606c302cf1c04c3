// Defines one global integer, zero at start-up, and no behaviour.
int fernload_placeholder;
