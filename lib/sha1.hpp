/*
 * Declares SHA-1 on the shared block-hash base, with a state of five 32-bit words.
 */
#pragma once

#include "block_hash.hpp"

// SHA-1 of FIPS 180-4.
class sha1 : public block_hash {
public:
	~sha1() override;
	unsigned digest_size() const override;
	// Writes 20 bytes.
	void final(uint8_t* out) override;

protected:
	void init() override;
	void transform() override;

public:
	uint32_t state[5];
};
