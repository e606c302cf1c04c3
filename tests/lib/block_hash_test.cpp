/*
 * Checks sha1 and sha256 through their common base block_hash: digests against published vectors
 * and the system's own tools, then how the base pads, counts and restarts. A message goes in
 * through any number of update calls and final writes the digest, after which the same object
 * takes the next message. The later tests derive from sha1 to count the init and transform calls
 * and to read the block that final leaves behind.
 */
#include "sha1.hpp"
#include "sha256.hpp"

#include "hex_text.hpp"
#include "temporary_files.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Hashes one whole message and ends it, so the object can be used again. The 32 bytes hold the
// larger of the two digests, and digest_size tells how many were written.
std::string digest_of(block_hash& hash, const std::string& message)
{
	hash.update(reinterpret_cast<const uint8_t*>(message.data()), message.size());
	uint8_t out[32];
	hash.final(out);
	return hex_text(out, hash.digest_size());
}

// Any name other than "sha1" gives a sha256.
std::unique_ptr<block_hash> make_hash(const std::string& name)
{
	if (name == "sha1")
		return std::unique_ptr<block_hash>(new sha1);
	return std::unique_ptr<block_hash>(new sha256);
}

TEST(block_hash, standard_test_vectors)
{
	// The two texts are 56 and 112 bytes long. With padding and the length field each of them
	// takes two 64-byte blocks.
	const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
	const std::string four_blocks =
		"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopq"
		"klmnopqrlmnopqrsmnopqrstnopqrstu";
	struct row {
		const char* hash;
		std::string message;
		const char* digest;
	};
	// clang-format off
	const row rows[] = {
		{"sha1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
		{"sha1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
		{"sha1", two_blocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
		{"sha1", four_blocks, "a49b2446a02c645bf419f995b67091253a04a259"},
		{"sha1", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
		{"sha256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
		{"sha256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
		{"sha256", two_blocks, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
		{"sha256", four_blocks, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
		{"sha256", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
	};
	// clang-format on
	for (const row& r : rows) {
		std::unique_ptr<block_hash> hash = make_hash(r.hash);
		EXPECT_EQ(r.digest, digest_of(*hash, r.message)) << r.hash << " of " << r.message.size() << " bytes";
	}
}

// Every message of 0 to 300 bytes, fed in random pieces (empty ones among
// them), against the system's sha1sum and sha256sum of the same bytes.
class system_tool_comparison : public ::testing::TestWithParam<const char*> {
protected:
	std::string directory;

	void SetUp() override
	{
		directory = make_temporary_folder("fernload-block-hash");
		ASSERT_FALSE(directory.empty());
	}
	void TearDown() override { std::system(("rm -rf '" + directory + "'").c_str()); }

	// Hashes files 0 to files - 1 in one command, which prints a line for each in argument order,
	// the digest being the text before the first space. If the command cannot start the list is
	// empty, so callers must check its size before indexing.
	std::vector<std::string> tool_digests(size_t files)
	{
		std::string command = std::string(GetParam()) + "sum";
		for (size_t i = 0; i < files; ++i)
			command += " " + directory + "/" + std::to_string(i);
		std::vector<std::string> digests;
		FILE* output = popen(command.c_str(), "r");
		if (!output)
			return digests;
		char line[512];
		while (fgets(line, sizeof line, output))
			digests.push_back(std::string(line).substr(0, std::string(line).find(' ')));
		pclose(output);
		return digests;
	}
};

TEST_P(system_tool_comparison, random_messages_of_every_length_in_random_pieces)
{
	std::mt19937 random(180);
	std::vector<std::string> messages;
	for (size_t length = 0; length <= 300; ++length) {
		std::string message(length, '\0');
		for (char& byte : message)
			byte = static_cast<char>(random());
		// The temporary stream closes at the end of the statement, so the bytes are in the file
		// before the tool reads it.
		std::ofstream(directory + "/" + std::to_string(length), std::ios::binary) << message;
		messages.push_back(message);
	}
	std::vector<std::string> expected = tool_digests(messages.size());
	ASSERT_EQ(messages.size(), expected.size());

	// One object hashes all the lengths in turn, so state left over from one message would spoil
	// the next digest. Length 0 skips the loop and reaches final without any update.
	std::unique_ptr<block_hash> hash = make_hash(GetParam());
	for (size_t length = 0; length < messages.size(); ++length) {
		const uint8_t* bytes = reinterpret_cast<const uint8_t*>(messages[length].data());
		size_t fed = 0;
		while (fed < length) {
			// At least a quarter of the pieces are empty. The others run from 0 up to all that is
			// left, so fed never passes length.
			size_t piece = random() % 4 == 0 ? 0 : random() % (length - fed + 1);
			hash->update(bytes + fed, piece);
			fed += piece;
		}
		uint8_t out[32];
		hash->final(out);
		EXPECT_EQ(expected[length], hex_text(out, hash->digest_size())) << "length " << length;
	}
}

// Each value serves twice: make_hash takes it as it is, and tool_digests adds "sum" to get the
// command name.
INSTANTIATE_TEST_SUITE_P(hashes, system_tool_comparison, ::testing::Values("sha1", "sha256"));

// The count is back at 0 after final, and the empty message that follows "abc" must show no trace
// of it.
TEST(block_hash, objects_restart_after_final)
{
	sha1 first;
	EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", digest_of(first, "abc"));
	EXPECT_EQ(0u, first.count);
	EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", digest_of(first, ""));
	EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", digest_of(first, "abc"));
	sha256 second;
	EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", digest_of(second, "abc"));
	EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", digest_of(second, ""));
}

// Counts the calls that the base makes into the derived class.
class counted_sha1 : public sha1 {
public:
	int inits = 0;
	int transforms = 0;

protected:
	// Passes the call on after counting, as the digests still have to come out right.
	void init() override
	{
		++inits;
		sha1::init();
	}
	void transform() override
	{
		++transforms;
		sha1::transform();
	}
};

// Padding takes one byte and the length field eight, so 55 + 9 = 64 still fits one block while 56
// + 9 = 65 needs a second. In the same way 119 bytes fill two blocks and 120 need three.
TEST(block_hash, length_field_needs_a_second_block_from_56_bytes_on)
{
	struct row {
		size_t length;
		int blocks;
	};
	const row rows[] = {{0, 1}, {55, 1}, {56, 2}, {63, 2}, {64, 2}, {119, 2}, {120, 3}};
	for (const row& r : rows) {
		counted_sha1 hash;
		digest_of(hash, std::string(r.length, 'x'));
		EXPECT_EQ(r.blocks, hash.transforms) << r.length << " bytes";
	}
}

TEST(block_hash, block_after_padding_holds_zeros_and_the_bit_length)
{
	counted_sha1 hash;
	std::string message(56, 'x');
	hash.update(reinterpret_cast<const uint8_t*>(message.data()), message.size());
	uint8_t out[20];
	hash.final(out);
	// 56 bytes are 448 bits, or 0x01C0, stored with the high byte first in the last eight bytes.
	// The padding byte went into the block before, so all the rest of this one is zero.
	const uint8_t last_block_end[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xC0};
	for (size_t i = 0; i < 56; ++i)
		EXPECT_EQ(0, hash.block[i]) << i;
	EXPECT_EQ(0, memcmp(hash.block + 48, last_block_end, 16));
}

// The empty update leaves the count at 0, so the next update initialises again. Once bytes are
// counted neither update nor final does, which keeps the running state of "ab" when "c" arrives.
TEST(block_hash, empty_update_before_start_initialises_without_starting)
{
	counted_sha1 hash;
	hash.update(nullptr, 0);
	EXPECT_EQ(1, hash.inits);
	EXPECT_EQ(0u, hash.count);
	hash.update(reinterpret_cast<const uint8_t*>("ab"), 2);
	EXPECT_EQ(2, hash.inits);
	hash.update(reinterpret_cast<const uint8_t*>("c"), 1);
	EXPECT_EQ(2, hash.inits);
	EXPECT_EQ(3u, hash.count);
	uint8_t out[20];
	hash.final(out);
	EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", hex_text(out, 20));
	EXPECT_EQ(2, hash.inits);
}

} // namespace
