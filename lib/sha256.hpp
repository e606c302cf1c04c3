/*
 * Declares SHA-256 on the shared block-hash base, with a state of eight 32-bit words.
 */
#pragma once

#include "block_hash.hpp"

// SHA-256 of FIPS 180-4.
class sha256 : public block_hash {
public:
	~sha256() override;
	unsigned digest_size() const override;
	// Writes 32 bytes.
	void final(uint8_t* out) override;

protected:
	void init() override;
	void transform() override;

public:
	uint32_t state[8];
};
