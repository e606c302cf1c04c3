// Links with the C compiler driver, statically and without libstdc++, so that
// any use of the C++ runtime library in the support library fails the build.
// Run, it exercises every unit once and exits 0.

#include "assertion.hpp"
#include "bignum.hpp"
#include "fatal.hpp"
#include "handle_table.hpp"
#include "ifstream.hpp"
#include "ip_address.hpp"
#include "list.hpp"
#include "mac_address.hpp"
#include "mem_ops.hpp"
#include "mode_table.hpp"
#include "rb_tree.hpp"
#include "registry.hpp"
#include "set.hpp"
#include "sha1.hpp"
#include "sha256.hpp"
#include "slice.hpp"
#include "standard_streams.hpp"
#include "string.hpp"
#include "text.hpp"
#include "tree.hpp"
#include "vector.hpp"

#include <stddef.h>
#include <string.h>

namespace {

// A pure virtual function and a virtual destructor pull in the runtime's
// pure-virtual handler and the sized operator delete.
class shape {
public:
	virtual ~shape() = default;
	virtual int corners() const = 0;
};

class triangle : public shape {
public:
	int corners() const override { return 3; }
};

void check_runtime()
{
	// The call and the delete both go through the base pointer, so they need the virtual table;
	// without the virtual destructor this delete would be undefined.
	shape* item = new triangle;
	ASSERT(item->corners() == 3);
	delete item;
	int* numbers = new int[4];
	numbers[3] = 1;
	delete[] numbers;
}

void check_storage()
{
	string text("a\nbb\nccc");
	text.append(string(" and more"));
	vector<slice> parts = split(slice{text.data(), static_cast<uint32_t>(text.length())}, "\n", 1, 0);
	// Two newlines separate three parts; the appended text holds none, so it stays in the last
	// part.
	ASSERT(parts.size() == 3);
	// Before the appended text the bytes are a, newline, b, b, newline, c, c, c: "cc" starts at
	// offset 5 and the last newline is at 4.
	ASSERT(text.find("cc") == 5);
	ASSERT(text.rfind('\n') == 4);
	ASSERT(to_string(static_cast<int64_t>(-42)) == "-42");

	vector<uint32_t> words;
	for (uint32_t word = 0; word < 10; ++word)
		words.push_back(word);
	words.resize(4);
	ASSERT(words.size() == 4 && words[3] == 3);

	list<string> names;
	names.push_back(string("first"));
	names.push_back(text);
	ASSERT(names.size() == 2);
	names.clear();
	ASSERT(fatal_message == nullptr);
}

struct numbered_record {
	// Must stay the first member: record_less and check_trees cast a tree_node pointer straight to
	// the record, which works only while both have the same address.
	tree_node link;
	uint32_t key;
};

bool record_less(const tree_node* a, const tree_node* b)
{
	return reinterpret_cast<const numbered_record*>(a)->key < reinterpret_cast<const numbered_record*>(b)->key;
}

void check_trees()
{
	const string classes[] = {string("arm64"), string("mips"), string("x86_64")};
	set<string> known(classes, 3);
	ASSERT(known.size() == 3);
	ASSERT(known.contains(string("mips")));
	ASSERT(!known.contains(string("tile")));

	// The tree links the nodes inside these records instead of copies, so the records must outlive
	// its use.
	numbered_record records[3] = {};
	rb_tree by_key;
	by_key.set_empty();
	for (uint32_t index = 0; index < 3; ++index) {
		// The keys go in as 3, 2, 1, so finding key 1 at begin() shows that the tree sorts and
		// does not keep the order of insertion.
		records[index].key = 3 - index;
		by_key.insert_unique(record_less, &records[index].link);
	}
	ASSERT(by_key.size() == 3);
	ASSERT(reinterpret_cast<numbered_record*>(by_key.begin())->key == 1);
}

void check_addresses()
{
	mac_address mac;
	// Dashes and lower case are accepted on input, while to_string writes colons and upper case.
	ASSERT(mac.parse("00-11-22-aa-bb-cc"));
	ASSERT(mac.to_string() == "00:11:22:AA:BB:CC");
	ip_address ip;
	ASSERT(ip.parse("10.1.2.3"));
	ASSERT(ip.to_string() == "10.1.2.3");
}

void check_hashes()
{
	static const uint8_t sha1_of_abc[] = {0xa9, 0x99, 0x3e, 0x36};
	static const uint8_t sha256_of_abc[] = {0xba, 0x78, 0x16, 0xbf};
	// Room for the longer digest: SHA-1 fills 20 bytes and SHA-256 all 32. Just the first four
	// bytes of each are compared.
	uint8_t digest[32];
	sha1 first;
	first.update(reinterpret_cast<const uint8_t*>("abc"), 3).final(digest);
	ASSERT(memcmp(digest, sha1_of_abc, 4) == 0);
	sha256 second;
	second.update(reinterpret_cast<const uint8_t*>("abc"), 3).final(digest);
	ASSERT(memcmp(digest, sha256_of_abc, 4) == 0);
}

void check_numbers()
{
	bignum product;
	// 0x10000 times 0x10000 is 2^32, one more than a 32-bit word can hold, so the product carries
	// into a second word. Words are stored lowest first: 0, then 1.
	multiply(product, bignum(0x10000), bignum(0x10000));
	ASSERT(product.size() == 2 && product[0] == 0 && product[1] == 1);
	ASSERT(prime_255_19.size() == 8);
	ASSERT(bignum_one.size() == 1 && bignum_one[0] == 1);
}

// The start-up tables are built before main.
void check_startup_tables()
{
	ASSERT(mode_table[4].pairs.size() == 15);
	ASSERT(mode_table[4].pairs[1].number == 14);
	ASSERT(handle_table[64].second.object == nullptr);
	handle_table[0].first.release();
	ASSERT(registry.id == -1 && registry.entries.size() == 0);
}

void check_streams()
{
	// The running program serves as the input file, so the check needs no file beside it; a Linux
	// executable starts with the four ELF magic bytes.
	ifstream self("/proc/self/exe");
	char magic[4];
	self.read(magic, 4);
	// clang-format off
	ASSERT(self.gcount == 4 && memcmp(magic, "\x7f" "ELF", 4) == 0);
	// clang-format on
	cout << "link check passed: " << string("every unit") << ", " << 0 << " failures" << endl;
}

}

int main()
{
	check_runtime();
	check_storage();
	check_trees();
	check_addresses();
	check_hashes();
	check_numbers();
	check_startup_tables();
	// Stays last, because it prints the line that reports the whole check as passed.
	check_streams();
	return 0;
}
