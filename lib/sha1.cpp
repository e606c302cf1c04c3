/*
 * Computes SHA-1 digests on top of the block-hash base. The init step loads the starting state,
 * transform folds one 64-byte block into it, and final closes the message through the base before
 * writing the state out as big-endian words. The state therefore chains from block to block and
 * must be set up before the first transform.
 */
#include "sha1.hpp"

sha1::~sha1() {}

unsigned sha1::digest_size() const
{
	return 20;
}

void sha1::init()
{
	state[0] = 0x67452301;
	state[1] = 0xEFCDAB89;
	state[2] = 0x98BADCFE;
	state[3] = 0x10325476;
	state[4] = 0xC3D2E1F0;
}

void sha1::final(uint8_t* out)
{
	finish(false);
	for (unsigned i = 0; i < 5; ++i)
		store_big_endian(out + 4 * i, state[i]);
}

// The 80 rounds are written out so that every schedule index is a constant
// and the five working variables stay in registers; the schedule is kept as
// a ring of 16 words.
// clang-format off
#define SHA1_CHOOSE(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_MAJORITY(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))

// From round 16 on, a new word overwrites the one 16 rounds older: round 16 combines w[13], w[8],
// w[2] and w[0] and stores into w[0]. The expansion assigns, so use it once per round and in
// rising order.
#define SHA1_WORD(i)                                                                                    \
	((i) < 16 ? w[(i) & 15]                                                                         \
		  : (w[(i) & 15] = rotate_left(w[((i) - 3) & 15] ^ w[((i) - 8) & 15] ^ w[((i) - 14) & 15] ^ \
				  w[(i) & 15],                                                      \
			  1)))

#define SHA1_ROUND(a, b, c, d, e, f, k, i)                              \
	do {                                                            \
		e += rotate_left(a, 5) + f(b, c, d) + (k) + SHA1_WORD(i); \
		b = rotate_left(b, 30);                                  \
	} while (0)

// Instead of moving values, each round shifts the argument names by one; after five rounds they
// are back in place.
#define SHA1_FIVE_ROUNDS(f, k, i)                       \
	do {                                            \
		SHA1_ROUND(a, b, c, d, e, f, k, (i));     \
		SHA1_ROUND(e, a, b, c, d, f, k, (i) + 1); \
		SHA1_ROUND(d, e, a, b, c, f, k, (i) + 2); \
		SHA1_ROUND(c, d, e, a, b, f, k, (i) + 3); \
		SHA1_ROUND(b, c, d, e, a, f, k, (i) + 4); \
	} while (0)

#define SHA1_TWENTY_ROUNDS(f, k, i)                \
	do {                                       \
		SHA1_FIVE_ROUNDS(f, k, (i));       \
		SHA1_FIVE_ROUNDS(f, k, (i) + 5);  \
		SHA1_FIVE_ROUNDS(f, k, (i) + 10); \
		SHA1_FIVE_ROUNDS(f, k, (i) + 15); \
	} while (0)
// clang-format on

void sha1::transform()
{
	uint32_t w[16];
	for (unsigned i = 0; i < 16; ++i)
		w[i] = load_big_endian(block + 4 * i);
	uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
	SHA1_TWENTY_ROUNDS(SHA1_CHOOSE, 0x5A827999, 0);
	SHA1_TWENTY_ROUNDS(SHA1_PARITY, 0x6ED9EBA1, 20);
	SHA1_TWENTY_ROUNDS(SHA1_MAJORITY, 0x8F1BBCDC, 40);
	SHA1_TWENTY_ROUNDS(SHA1_PARITY, 0xCA62C1D6, 60);
	// Adding to the old state, not replacing it, chains this block to those before.
	state[0] += a;
	state[1] += b;
	state[2] += c;
	state[3] += d;
	state[4] += e;
}
