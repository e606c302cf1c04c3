#pragma once

#include "forward.hpp"
#include "vector.hpp"

#include <stddef.h>
#include <stdint.h>

// A non-negative integer in 32-bit limbs, least significant first. The
// normal form has no zero top limb, zero being one zero limb; a number with
// no limbs at all (plain construction) is zero as well. The comparison
// relies on the normal form.
class bignum {
public:
	vector<uint32_t> limbs;

	bignum() {}
	explicit bignum(uint32_t word);
	// The big-endian bytes [first, last).
	bignum(const uint8_t* first, const uint8_t* last);

	size_t size() const { return limbs.size(); }
	uint32_t operator[](size_t index) const { return limbs[index]; }

	// x * word; by 0 every limb becomes zero and none is removed.
	bignum& operator*=(uint32_t word);
	// this - x; x must not have more limbs than this.
	bignum& operator-=(const bignum& x);
	void assign(size_t n, const uint32_t& word);
	void pop_back();
	// Removes zero top limbs while more than one limb remains.
	void normalise();
};

bool operator<(const bignum& a, const bignum& b);
// r = a * b; r is another object than a and b.
void multiply(bignum& r, const bignum& a, const bignum& b);
// r = a * a; r is another object than a.
void square(bignum& r, const bignum& a);

struct ring_element;

// A modulus (not owned) with a table of arithmetic operations. The base
// reduces nothing; mul_small brings a value back to at most the modulus.
class ring {
public:
	const bignum* modulus;

	explicit ring(const bignum* modulus) : modulus(modulus) {}
	ring(const ring&) = delete;
	ring& operator=(const ring&) = delete;

	// The order of these declarations is the order of the operations table.
	virtual void reduce(bignum& x);
	virtual void mul(bignum& r, const bignum& a, const bignum& b);
	virtual void mul_small(bignum& x, uint32_t word);
	virtual void sqr(bignum& r, const bignum& a);
	virtual ~ring();
	virtual ring_element make(const bignum& x);
	virtual ring_element make_copy(const bignum& x);
	// Takes x's limb storage over; x is left without limbs.
	virtual bignum take(bignum& x);
};

struct ring_element {
	bignum value;
	ring* owner;
};

// Built before main and destroyed at exit.
extern bignum& bignum_one;
extern ring& bignum_ring;    // modulus: bignum_one
extern bignum& prime_255_19; // 2^255 - 19

void destroy_bignum_one();
void destroy_bignum_ring();
void destroy_prime_255_19();
