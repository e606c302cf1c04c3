#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Base of the incremental hashes on 64-byte blocks with Merkle-Damgard length
// padding. An object starts itself (init) with its first update or final and
// starts again with the update after a final. Every byte passes through block.
class block_hash {
public:
	block_hash() : count(0) {}
	block_hash(const block_hash&) = delete;
	block_hash& operator=(const block_hash&) = delete;

	// The order of these declarations is the order of the operations table.
	virtual unsigned length_size() const;
	virtual ~block_hash();
	virtual block_hash& update(const uint8_t* data, size_t n);
	virtual unsigned block_size() const;
	virtual unsigned digest_size() const = 0;
	// Ends the message and writes the digest to out.
	virtual void final(uint8_t* out) = 0;

protected:
	virtual void init() = 0;
	// Compresses the full block into the state.
	virtual void transform() = 0;

	// Pads and compresses the last block, the bit length stored most
	// significant byte first unless little_endian.
	void finish(bool little_endian);

	static uint32_t load_big_endian(const uint8_t* bytes)
	{
		uint32_t word;
		memcpy(&word, bytes, 4);
		return __builtin_bswap32(word);
	}
	static void store_big_endian(uint8_t* bytes, uint32_t word)
	{
		word = __builtin_bswap32(word);
		memcpy(bytes, &word, 4);
	}
	static uint32_t rotate_left(uint32_t word, unsigned bits) { return (word << bits) | (word >> (32 - bits)); }
	static uint32_t rotate_right(uint32_t word, unsigned bits) { return (word >> bits) | (word << (32 - bits)); }

public:
	uint64_t count; // bytes of the message so far; 0: not started
	uint8_t block[128];
};
