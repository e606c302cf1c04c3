/* The decoder entry: one .xz stream from memory into memory, in one call. */
#include "xz_private.h"

/* Assign the word itself, not the array that its name stands for elsewhere. */
#undef xz_crc32_table
extern __attribute__((visibility("hidden"))) uint32_t (*xz_crc32_table)[256];

int32_t unxz(const uint8_t *input, uint32_t input_size, uint8_t *output, uint32_t *input_used)
{
	xz_crc32_table = malloc(sizeof(*xz_crc32_table));
	xz_crc32_init();

	struct xz_dec *decoder = xz_dec_init(XZ_SINGLE, 0);
	/* the output doubles as the dictionary, so it has no bound */
	struct xz_buf buffers = {
		.in = input,
		.in_pos = 0,
		.in_size = input_size,
		.out = output,
		.out_pos = 0,
		.out_size = UINT32_MAX,
	};

	if (xz_dec_run(decoder, &buffers) != XZ_STREAM_END) {
		*input_used = 0;
		return 0;
	}
	*input_used = (uint32_t)buffers.in_pos;
	return (int32_t)buffers.out_pos;
}
