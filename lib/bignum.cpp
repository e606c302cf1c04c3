#include "bignum.hpp"

#include "assertion.hpp"
#include "placement.hpp"
#include "startup.hpp"
#include "startup_storage.hpp"

#include <stdlib.h>

static startup_storage<bignum> bignum_one_storage;
bignum& bignum_one = bignum_one_storage.object;
static startup_storage<ring> bignum_ring_storage;
ring& bignum_ring = bignum_ring_storage.object;
static startup_storage<bignum> prime_255_19_storage;
bignum& prime_255_19 = prime_255_19_storage.object;

static const uint8_t prime_255_19_bytes[32] = {
	0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
	0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xED,
};

void destroy_bignum_one()
{
	bignum_one.~bignum();
}

void destroy_bignum_ring()
{
	bignum_ring.~ring();
}

void destroy_prime_255_19()
{
	prime_255_19.~bignum();
}

static_initialiser(STARTUP_BIGNUM_STATICS) void init_bignum_statics()
{
	placement_new(&bignum_one_storage.object) bignum(1);
	atexit(destroy_bignum_one);
	placement_new(&bignum_ring_storage.object) ring(&bignum_one);
	atexit(destroy_bignum_ring);
}

static_initialiser(STARTUP_PRIME_255_19) void init_prime_255_19()
{
	placement_new(&prime_255_19_storage.object)
		bignum(prime_255_19_bytes, prime_255_19_bytes + sizeof prime_255_19_bytes);
	atexit(destroy_prime_255_19);
}

bignum::bignum(uint32_t word)
{
	limbs.push_back(word);
}

bignum::bignum(const uint8_t* first, const uint8_t* last)
{
	size_t length = static_cast<size_t>(last - first);
	if (length == 0) {
		limbs.push_back(0);
		return;
	}
	size_t whole_words = length / 4;
	limbs.resize(whole_words);
	for (size_t k = 0; k < whole_words; ++k) {
		const uint8_t* word = last - 4 * (k + 1);
		limbs[k] = static_cast<uint32_t>(word[0]) << 24 | static_cast<uint32_t>(word[1]) << 16 |
			   static_cast<uint32_t>(word[2]) << 8 | word[3];
	}
	size_t rest = length % 4;
	if (rest) {
		uint32_t top = 0;
		for (size_t i = 0; i < rest; ++i)
			top = top << 8 | first[i];
		limbs.push_back(top);
	}
	normalise();
}

void bignum::normalise()
{
	while (size() > 1 && limbs.back() == 0)
		pop_back();
}

void bignum::assign(size_t n, const uint32_t& word)
{
	limbs.erase(limbs.begin(), limbs.end());
	limbs.insert(limbs.end(), n, word);
}

void bignum::pop_back()
{
	limbs.erase(limbs.end() - 1, limbs.end());
}

bool operator<(const bignum& a, const bignum& b)
{
	if (a.size() != b.size())
		return a.size() < b.size();
	for (size_t i = a.size(); i-- > 0;)
		if (a[i] != b[i])
			return a[i] < b[i];
	return false;
}

bignum& bignum::operator*=(uint32_t word)
{
	if (limbs.empty())
		return *this;
	uint32_t carry = 0;
	for (uint32_t& limb : limbs) {
		uint64_t product = static_cast<uint64_t>(limb) * word + carry;
		limb = static_cast<uint32_t>(product);
		carry = static_cast<uint32_t>(product >> 32);
	}
	if (carry)
		limbs.push_back(carry);
	return *this;
}

void multiply(bignum& r, const bignum& a, const bignum& b)
{
	size_t na = a.size();
	size_t nb = b.size();
	r.assign(na + nb, 0);
	uint32_t* out = r.limbs.data();
	for (size_t i = 0; i < na; ++i) {
		if (a[i] == 0)
			continue; // nothing to add
		uint32_t carry = 0;
		// No further than the product's top limb.
		size_t m = nb < na + nb - i ? nb : na + nb - i;
		for (size_t j = 0; j < m; ++j) {
			uint64_t sum = static_cast<uint64_t>(a[i]) * b[j] + out[i + j] + carry;
			out[i + j] = static_cast<uint32_t>(sum);
			carry = static_cast<uint32_t>(sum >> 32);
		}
		for (size_t position = i + m; carry && position < na + nb; ++position) {
			out[position] += carry;
			carry = out[position] < carry ? 1 : 0;
		}
	}
	r.normalise();
}

// Adds word at position and ripples the carry up; a carry past the top limb is a new limb.
static void add_at(vector<uint32_t>& limbs, size_t position, uint32_t word)
{
	while (word) {
		if (position >= limbs.size()) {
			limbs.push_back(word);
			return;
		}
		uint64_t sum = static_cast<uint64_t>(limbs[position]) + word;
		limbs[position] = static_cast<uint32_t>(sum);
		word = static_cast<uint32_t>(sum >> 32);
		++position;
	}
}

void square(bignum& r, const bignum& a)
{
	size_t na = a.size();
	r.assign(2 * na, 0);
	if (na == 0)
		return;
	for (size_t i = 0; i < na; ++i) {
		uint32_t* out = r.limbs.data();
		uint64_t product = static_cast<uint64_t>(a[i]) * a[i];
		uint64_t sum = (product & 0xFFFFFFFF) + out[2 * i];
		out[2 * i] = static_cast<uint32_t>(sum);
		uint64_t carry = (product >> 32) + (sum >> 32); // below 2^34 from here on
		for (size_t j = i + 1; j < na; ++j) {
			// r[i + j] + 2 a[i] a[j] + carry takes up to 66 bits: the
			// doubled product goes in as three words.
			product = static_cast<uint64_t>(a[i]) * a[j];
			uint32_t low = static_cast<uint32_t>(product);
			uint32_t high = static_cast<uint32_t>(product >> 32);
			uint64_t doubled_low = static_cast<uint32_t>(low << 1);
			uint64_t doubled_middle = static_cast<uint32_t>(high << 1 | low >> 31);
			uint64_t doubled_top = high >> 31;
			sum = doubled_low + out[i + j] + static_cast<uint32_t>(carry);
			out[i + j] = static_cast<uint32_t>(sum);
			carry = doubled_middle + (carry >> 32) + (sum >> 32) + (doubled_top << 32);
		}
		add_at(r.limbs, i + na, static_cast<uint32_t>(carry));
		add_at(r.limbs, i + na + 1, static_cast<uint32_t>(carry >> 32));
	}
	r.normalise();
}

// The base ring keeps every value as it is; a ring of a real modulus reduces here.
void ring::reduce(bignum&) {}

void ring::mul(bignum& r, const bignum& a, const bignum& b)
{
	multiply(r, a, b);
	reduce(r);
}

void ring::mul_small(bignum& x, uint32_t word)
{
	x *= word;
	x.normalise(); // times 0 leaves zero limbs, and the comparison needs the normal form
	while (*modulus < x)
		x -= *modulus;
}

void ring::sqr(bignum& r, const bignum& a)
{
	square(r, a);
	reduce(r);
}

ring::~ring() {}

ring_element ring::make(const bignum& x)
{
	return ring_element{x, this};
}

// The same as make, in a place of its own in the operations table.
ring_element ring::make_copy(const bignum& x)
{
	return ring_element{x, this};
}

bignum ring::take(bignum& x)
{
	return static_cast<bignum&&>(x);
}

// Defined for this >= x in value; the check compares only the limb counts.
bignum& bignum::operator-=(const bignum& x)
{
// The check's message has always named line 242 of this unit; keep it so.
#line 242
	ASSERT(size() >= x.size());
	uint32_t borrow = 0;
	for (size_t i = 0; i < x.size(); ++i) {
		uint32_t minuend = limbs[i];
		uint32_t difference = minuend - x[i];
		uint32_t next_borrow = (minuend < x[i] || difference < borrow) ? 1 : 0;
		limbs[i] = difference - borrow;
		borrow = next_borrow;
	}
	// A borrow past the top limb (x larger in value) is dropped.
	for (size_t i = x.size(); borrow && i < size(); ++i) {
		borrow = limbs[i] == 0 ? 1 : 0;
		limbs[i] -= 1;
	}
	normalise();
	return *this;
}
