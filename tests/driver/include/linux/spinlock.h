/* Host stand-in: everything lives in the harness's one header. */
#include <kernel_layer.h>
