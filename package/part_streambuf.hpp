#pragma once

#include "sha1.hpp"
#include "sha256.hpp"
#include "streambuf.hpp"

#include <stdint.h>

// Cuts a package file, read from another buffer (the source), into its parts
// and delivers the data of the current part only: reads end where the part
// ends. Every byte taken from the source can be hashed and copied. The buffer
// has no areas of its own, so every read of its users reaches a virtual call.
class part_streambuf : public streambuf {
public:
	// Unwanted parts are passed over by reads of this size when hashing or
	// copying: every byte must go through the hash.
	static constexpr uint32_t skip_chunk = 16384;

	// Neither the source nor the copy target (which may be null) is owned.
	part_streambuf(streambuf* source, bool hashing, streambuf* copy_target);
	~part_streambuf() override;

	// Reads the 8-byte file header and returns its magic, 0xffffffff when the
	// source holds fewer than 8 bytes.
	uint32_t read_file_header(uint32_t& total_size);
	// The type of the next part (0 to 65535), -1 at the end or on failure.
	int next_part();
	int read_raw(char* destination, int n);
	uint32_t skip(uint32_t n);

	int seekoff(int offset, int direction, int mode) override;
	int seekpos(unsigned position, int mode) override;
	int showmanyc() override;
	int xsgetn(char* destination, int n) override;
	int underflow() override;
	int uflow() override;
	int pbackfail(int byte) override;

	uint32_t part_size() const { return part_length; }
	uint32_t part_remaining() const { return remaining; }
	bool has_digest() const { return digest_ready; }
	// 20 bytes after a SHA-1, 32 after a SHA-256.
	const uint8_t* last_digest() const { return digest; }

private:
	bool copying_or_hashing() const { return hashing || copy_target; }
	// Hashes and copies bytes that are taken from the source for the first time.
	void take(const char* bytes, int n);

	streambuf* source;
	uint32_t data_offset;
	uint32_t part_length;
	uint32_t remaining;
	streambuf* copy_target;
	sha1 sha1_hash;
	sha256 sha256_hash;
	block_hash* current_hash;
	bool hashing;
	bool digest_ready;
	// Bytes put back into the source that were hashed and copied already.
	uint32_t putback_count;
	uint8_t digest[32];
};
