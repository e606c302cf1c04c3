/*
 * Computes SHA-256 digests on top of the block-hash base. The init step loads eight starting
 * words, transform mixes one 64-byte block into them in 64 rounds, and final closes the message
 * through the base, then writes the words out big-endian. The state carries over from block to
 * block, so blocks must be transformed in message order.
 */
#include "sha256.hpp"

sha256::~sha256() {}

unsigned sha256::digest_size() const
{
	return 32;
}

void sha256::init()
{
	state[0] = 0x6A09E667;
	state[1] = 0xBB67AE85;
	state[2] = 0x3C6EF372;
	state[3] = 0xA54FF53A;
	state[4] = 0x510E527F;
	state[5] = 0x9B05688C;
	state[6] = 0x1F83D9AB;
	state[7] = 0x5BE0CD19;
}

void sha256::final(uint8_t* out)
{
	// The last block must go through the state before the words are stored.
	finish(false);
	for (unsigned i = 0; i < 8; ++i)
		store_big_endian(out + 4 * i, state[i]);
}

static const uint32_t round_constants[64] = {
	0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
	0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
	0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
	0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
	0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
	0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
	0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
	0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2,
};

// Eight rounds per pass with the working variables renamed instead of
// shifted; the schedule is a ring of 16 words.
// clang-format off
#define SHA256_SIGMA0(x) (rotate_right(x, 2) ^ rotate_right(x, 13) ^ rotate_right(x, 22))
#define SHA256_SIGMA1(x) (rotate_right(x, 6) ^ rotate_right(x, 11) ^ rotate_right(x, 25))
// The last term of both gammas is a plain shift that drops bits, unlike the rotations of the
// sigmas.
#define SHA256_GAMMA0(x) (rotate_right(x, 7) ^ rotate_right(x, 18) ^ ((x) >> 3))
#define SHA256_GAMMA1(x) (rotate_right(x, 17) ^ rotate_right(x, 19) ^ ((x) >> 10))

// Uses w, round and round_constants from the surrounding code. In the first pass the word comes
// straight from the block; later it is updated in place: round 16 adds to w[0] the mixed w[14],
// w[9] and the mixed w[1]. Position 15 reads w[13], w[8] and w[0] as already renewed in the same
// pass, so j must rise from 0 to 15. Only d and h change; the next call takes them as its e and a.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, j)                                                              \
	do {                                                                                                 \
		uint32_t word = round < 16 ? w[j]                                                            \
					   : (w[j] += SHA256_GAMMA1(w[((j) + 14) & 15]) + w[((j) + 9) & 15] + \
						   SHA256_GAMMA0(w[((j) + 1) & 15]));                        \
		uint32_t t1 = h + SHA256_SIGMA1(e) + ((g) ^ ((e) & ((f) ^ (g)))) + round_constants[round + (j)] + \
			word;                                                                                \
		uint32_t t2 = SHA256_SIGMA0(a) + (((a) & (b)) | ((c) & ((a) | (b))));                           \
		d += t1;                                                                                     \
		h = t1 + t2;                                                                                 \
	} while (0)
// clang-format on

void sha256::transform()
{
	uint32_t w[16];
	for (unsigned i = 0; i < 16; ++i)
		w[i] = load_big_endian(block + 4 * i);
	uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
	uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
	// Four passes of 16 rounds, one full turn of the ring each. The names return to their places
	// after eight rounds, so the second half repeats the first half's argument order.
	for (unsigned round = 0; round < 64; round += 16) {
		SHA256_ROUND(a, b, c, d, e, f, g, h, 0);
		SHA256_ROUND(h, a, b, c, d, e, f, g, 1);
		SHA256_ROUND(g, h, a, b, c, d, e, f, 2);
		SHA256_ROUND(f, g, h, a, b, c, d, e, 3);
		SHA256_ROUND(e, f, g, h, a, b, c, d, 4);
		SHA256_ROUND(d, e, f, g, h, a, b, c, 5);
		SHA256_ROUND(c, d, e, f, g, h, a, b, 6);
		SHA256_ROUND(b, c, d, e, f, g, h, a, 7);
		SHA256_ROUND(a, b, c, d, e, f, g, h, 8);
		SHA256_ROUND(h, a, b, c, d, e, f, g, 9);
		SHA256_ROUND(g, h, a, b, c, d, e, f, 10);
		SHA256_ROUND(f, g, h, a, b, c, d, e, 11);
		SHA256_ROUND(e, f, g, h, a, b, c, d, 12);
		SHA256_ROUND(d, e, f, g, h, a, b, c, 13);
		SHA256_ROUND(c, d, e, f, g, h, a, b, 14);
		SHA256_ROUND(b, c, d, e, f, g, h, a, 15);
	}
	// The sums wrap modulo 2^32, as the algorithm requires, and tie this block to the earlier
	// ones.
	state[0] += a;
	state[1] += b;
	state[2] += c;
	state[3] += d;
	state[4] += e;
	state[5] += f;
	state[6] += g;
	state[7] += h;
}
