/*
 * Checks the arithmetic of bignum and the ring classes on top of it against tables of limbs, a
 * slow reference multiplication and a recorder of memory events. Limbs are 32 bits wide with the
 * least significant first. Tests build operands with number(), run one operation and read the
 * result back through limbs_of(), so they compare the exact limb count as well as the value. That
 * matters because some operations keep zero top limbs while others must drop them.
 */
#include "bignum.hpp"

#include "mem_ops_recorder.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

typedef std::vector<uint32_t> limbs;

// Copies the limbs into a standard vector, which the test macros can compare and print, zero top
// limbs included.
limbs limbs_of(const bignum& x)
{
	return limbs(x.limbs.begin(), x.limbs.end());
}

// Appends the words unchanged, with no trimming, so tests can build numbers outside normal form,
// such as {0, 0} or one with no limbs.
bignum number(const limbs& words)
{
	bignum x;
	x.limbs.insert(x.limbs.end(), words.data(), words.data() + words.size());
	return x;
}

// Limbs fill from the end of the bytes: 01 02 03 04 05 gives 0x02030405 from the last four and
// 0x01 from the one left over. Leading zero bytes add no limbs, and zero or an empty range still
// gives one limb of 0.
TEST(bignum, from_big_endian_bytes)
{
	struct row {
		std::vector<uint8_t> bytes;
		limbs result;
	};
	std::vector<uint8_t> prime(32, 0xFF);
	prime.front() = 0x7F;
	prime.back() = 0xED;
	// clang-format off
	const row rows[] = {
		{{0x00, 0x00, 0x00, 0x01, 0x00}, {0x00000100}},
		{{0x00}, {0}},
		{{}, {0}},
		{{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0}},
		{{0x01, 0x02, 0x03, 0x04, 0x05}, {0x02030405, 0x01}},
		{{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, {0x03040506, 0x0102}},
		{{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, {0x04050607, 0x010203}},
		{{0xDE, 0xAD, 0xBE, 0xEF}, {0xDEADBEEF}},
		{prime, {0xFFFFFFED, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF}},
	};
	// clang-format on
	for (const row& r : rows) {
		bignum x(r.bytes.data(), r.bytes.data() + r.bytes.size());
		EXPECT_EQ(r.result, limbs_of(x)) << r.bytes.size() << " bytes";
	}
	EXPECT_EQ((limbs{0}), limbs_of(bignum(0u)));
	EXPECT_EQ((limbs{7}), limbs_of(bignum(7u)));
}

// The highest limb decides first: {6, 7} is less than {5, 8} although its low limb is larger.
// Equal numbers, two empty ones included, are not less.
TEST(bignum, less_than)
{
	struct row {
		limbs a, b;
		bool less;
	};
	const row rows[] = {
		{{0xFFFFFFFF}, {0, 1}, true},
		{{0, 1}, {0xFFFFFFFF}, false},
		{{5, 7}, {5, 7}, false},
		{{6, 7}, {5, 8}, true},
		{{5, 8}, {6, 7}, false},
		{{4}, {5}, true},
		{{}, {}, false},
	};
	for (const row& r : rows)
		EXPECT_EQ(r.less, number(r.a) < number(r.b)) << r.a.size() << " and " << r.b.size() << " limbs";
}

TEST(bignum, multiply_by_a_word)
{
	struct row {
		limbs x;
		uint32_t word;
		limbs result;
	};
	// 0xFFFFFFFF * 2 is 0x1FFFFFFFE, so the carry of 1 becomes a new limb. The operator does not
	// trim, so a product with 0 keeps its two limbs.
	const row rows[] = {
		{{0xFFFFFFFF}, 2, {0xFFFFFFFE, 1}},
		{{5, 0x100}, 0, {0, 0}}, // 2^40 + 5: the limbs stay
		{{}, 3, {}},
		{{0xFFFFFFFF, 0xFFFFFFFF}, 0xFFFFFFFF, {0x00000001, 0xFFFFFFFF, 0xFFFFFFFE}},
		{{3}, 1, {3}},
	};
	for (const row& r : rows) {
		bignum x = number(r.x);
		EXPECT_EQ(&x, &(x *= r.word));
		EXPECT_EQ(r.result, limbs_of(x)) << r.word;
	}
}

TEST(bignum, subtract)
{
	struct row {
		limbs x, y;
		limbs result;
	};
	// In {7, 9} - {8, 3} the low limb wraps to 0xFFFFFFFF and borrows, so the next one is 9 - 3 -
	// 1 = 5. Zero top limbs are dropped, but one limb stays when the result is 0.
	const row rows[] = {
		{{0, 1}, {1}, {0xFFFFFFFF}}, // the borrow ripples, the zero top limb goes
		{{5}, {5}, {0}},
		{{0, 0, 1}, {1}, {0xFFFFFFFF, 0xFFFFFFFF}},
		{{7, 9}, {8, 3}, {0xFFFFFFFF, 5}},
		{{0, 5}, {0, 5}, {0}},
		{{10, 1}, {0}, {10, 1}},
	};
	for (const row& r : rows) {
		bignum x = number(r.x);
		EXPECT_EQ(&x, &(x -= number(r.y)));
		EXPECT_EQ(r.result, limbs_of(x));
	}
}

// The pattern holds the assertion's line in bignum.cpp, so an edit there that moves the assertion
// must change this text too.
TEST(bignum, subtracting_more_limbs_aborts_with_the_line)
{
	bignum x(5u);
	bignum y = number({0, 1});
	EXPECT_ABORT(x -= y, "^Assertion failed: size\\(\\) >= x\\.size\\(\\) \\(bignum\\.cpp: operator-=: 242\\)\n$");
}

TEST(bignum, multiply_and_square_edge_cases)
{
	struct row {
		limbs a, b;
		limbs product;
	};
	const row rows[] = {
		{{0}, {0xFFFFFFFF, 0xFFFFFFFF, 7}, {0}},
		{{0xFFFFFFFF}, {0xFFFFFFFF}, {0x00000001, 0xFFFFFFFE}},
		{{0, 1}, {0, 1}, {0, 0, 1}},
		{{}, {}, {}},
	};
	for (const row& r : rows) {
		bignum product;
		multiply(product, number(r.a), number(r.b));
		EXPECT_EQ(r.product, limbs_of(product));
		if (r.a == r.b) {
			// Starts from 9 to show that square replaces what the result held before.
			bignum squared(9u);
			square(squared, number(r.a));
			EXPECT_EQ(r.product, limbs_of(squared));
		}
	}
}

// Long multiplication in 16-bit digits: slow, but shares nothing with the
// code under test.
limbs reference_product(const limbs& a, const limbs& b)
{
	// The extra digit gives the last carry step a place to write. Each product is below 2^32 and
	// at most 24 of them meet in one digit with the sizes used here, so the 64-bit sums cannot
	// overflow.
	std::vector<uint64_t> digits(2 * (a.size() + b.size()) + 1, 0);
	auto digit = [](const limbs& x, size_t i) { return (x[i / 2] >> (16 * (i % 2))) & 0xFFFF; };
	for (size_t i = 0; i < 2 * a.size(); ++i)
		for (size_t j = 0; j < 2 * b.size(); ++j)
			digits[i + j] += static_cast<uint64_t>(digit(a, i)) * digit(b, j);
	for (size_t k = 0; k + 1 < digits.size(); ++k) {
		digits[k + 1] += digits[k] >> 16;
		digits[k] &= 0xFFFF;
	}
	limbs result(a.size() + b.size(), 0);
	for (size_t k = 0; k < 2 * result.size(); ++k)
		result[k / 2] |= static_cast<uint32_t>(digits[k]) << (16 * (k % 2));
	// Trims to normal form, leaving one limb for zero, because the comparison is limb by limb.
	while (result.size() > 1 && result.back() == 0)
		result.pop_back();
	return result;
}

TEST(bignum, random_products_and_squares_match_a_reference)
{
	// The fixed seed makes each run use the same numbers, so a failure can be repeated.
	std::mt19937 random(113);
	auto random_number = [&](size_t n) {
		limbs x(n);
		for (uint32_t& limb : x) {
			unsigned kind = random() % 4; // all ones and zeros stress the carries
			limb = kind == 0 ? 0xFFFFFFFF : kind == 1 ? 0 : static_cast<uint32_t>(random());
		}
		// A zero top limb would make the operand shorter than n in normal form, so it becomes 1.
		if (!x.empty() && x.back() == 0)
			x.back() = 1;
		return x;
	};
	for (int round = 0; round < 300; ++round) {
		limbs a = random_number(1 + random() % 12);
		limbs b = random_number(1 + random() % 12);
		bignum product;
		multiply(product, number(a), number(b));
		ASSERT_EQ(reference_product(a, b), limbs_of(product));
		bignum squared;
		square(squared, number(a));
		ASSERT_EQ(reference_product(a, a), limbs_of(squared));
		bignum same;
		multiply(same, number(a), number(a));
		ASSERT_EQ(limbs_of(same), limbs_of(squared));
	}
}

// Reduction stops at the modulus, not below it: on the ring of ten 5 * 2 stays 10, while 7 * 3 =
// 21 comes down to 1. The modulus of bignum_ring is 1, so 3 * 1 ends as 1, not 0.
TEST(ring, mul_small_leaves_at_most_the_modulus)
{
	bignum ten(10u);
	ring tens(&ten);
	struct row {
		ring* on;
		uint32_t x, word, result;
	};
	// clang-format off
	const row rows[] = {
		{&bignum_ring, 3, 1, 1},
		{&bignum_ring, 0, 5, 0},
		{&tens, 5, 2, 10}, // equal to the modulus: not reduced
		{&tens, 7, 3, 1},
		{&tens, 3, 3, 9},
	};
	// clang-format on
	for (const row& r : rows) {
		bignum x(r.x);
		r.on->mul_small(x, r.word);
		EXPECT_EQ((limbs{r.result}), limbs_of(x)) << r.x << " * " << r.word;
	}
}

// Unlike the plain operator, which would leave {0, 0} here, mul_small must give a single zero limb
// on each of the rings.
TEST(ring, mul_small_by_0_gives_zero_in_normal_form)
{
	bignum ten(10u);
	ring tens(&ten);
	ring of_prime(&prime_255_19);
	for (ring* on : {&bignum_ring, &tens, &of_prime}) {
		bignum x = number({5, 0x100}); // 2^40 + 5
		on->mul_small(x, 0);
		EXPECT_EQ((limbs{0}), limbs_of(x));
	}
}

// Counts the reductions and leaves the value alone, so a test sees the raw product.
class counting_ring : public ring {
public:
	using ring::ring;
	int reductions = 0;
	void reduce(bignum&) override { ++reductions; }
};

TEST(ring, mul_and_sqr_reduce_through_the_table)
{
	bignum modulus(97u);
	counting_ring counted(&modulus);
	ring& base = counted;
	bignum r;
	base.mul(r, bignum(6u), bignum(7u));
	EXPECT_EQ((limbs{42}), limbs_of(r));
	// 0x10000 squared is 2^32, far above the modulus of 97. It comes back whole because the
	// override, called through the base reference, reduces nothing.
	base.sqr(r, bignum(0x10000u));
	EXPECT_EQ((limbs{0, 1}), limbs_of(r));
	EXPECT_EQ(2, counted.reductions);
}

// Neither call trims the zero top limb or changes the source, and the made element has storage of
// its own.
TEST(ring, make_copies_the_limbs_as_they_are)
{
	bignum x = number({0, 0});
	ring_element made = bignum_ring.make(x);
	ring_element copied = bignum_ring.make_copy(x);
	EXPECT_EQ((limbs{0, 0}), limbs_of(made.value));
	EXPECT_EQ((limbs{0, 0}), limbs_of(copied.value));
	EXPECT_EQ(&bignum_ring, made.owner);
	EXPECT_NE(x.limbs.data(), made.value.limbs.data());
	EXPECT_EQ((limbs{0, 0}), limbs_of(x));
}

TEST(ring, take_hands_the_storage_over_through_on_move)
{
	mem_ops_recorder recorder;
	bignum x = number({1, 2, 3});
	const uint32_t* storage = x.limbs.data();
	// Drops the events of building x, so the counts below cover the take alone.
	recorder.events.clear();

	bignum taken = bignum_ring.take(x);

	EXPECT_EQ(storage, taken.limbs.data());
	EXPECT_EQ((limbs{1, 2, 3}), limbs_of(taken));
	EXPECT_EQ(nullptr, x.limbs.data());
	EXPECT_EQ(0u, x.size());
	std::vector<mem_ops_event> moves = recorder.of_kind(mem_ops_event::on_move);
	ASSERT_EQ(1u, moves.size());
	// The event names the new vector as owner and the old one as block. A hook that tracks owners
	// needs both, as the storage itself does not move.
	EXPECT_EQ(static_cast<void*>(&taken.limbs), moves[0].owner);
	EXPECT_EQ(static_cast<void*>(&x.limbs), moves[0].block);
	EXPECT_EQ(1u, recorder.events.size()); // nothing allocated or freed
}

TEST(bignum, static_objects_are_built_before_main)
{
	EXPECT_EQ((limbs{1}), limbs_of(bignum_one));
	// The ring holds the address of its modulus, not a copy, so the modulus must outlive it.
	EXPECT_EQ(&bignum_one, bignum_ring.modulus);
	EXPECT_EQ(
		(limbs{0xFFFFFFED, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF}),
		limbs_of(prime_255_19));
}

} // namespace
