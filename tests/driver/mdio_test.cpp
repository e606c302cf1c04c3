// The bit-banged management bus, seen from the board model's decoder.
#include "harness.hpp"

#include <linux/mii.h>
#include <linux/sockios.h>

namespace {

class mdio_test : public board_test {
protected:
	void SetUp() override
	{
		board_test::SetUp();
		// Distinct contents everywhere, so that a read names its source.
		for (int p = 0; p < KH_PHYS; p++)
			board->phy[p].regs[17] = 0x1100 + p;
		// Each value carries its register number in the low bits, so switch address 30 register 31
		// reads 0x301F and address 31 register 13 reads 0x310D.
		for (int r = 0; r < 32; r++) {
			*kh_switch_reg(board, 30, r) = 0x3000 + r;
			*kh_switch_reg(board, 31, r) = 0x3100 + r;
		}
	}

	// Needs at least one recorded frame: with frame_count at zero the index would be -1. Tests
	// therefore run a transaction first.
	const kh_mdio_frame &last_frame()
	{
		return board->frames[board->frame_count - 1];
	}
};

struct read_case {
	int phy;		// as passed
	int reg;
	// The low five bits of phy, which is all a frame has room for: 35 gives 3, 0x7f gives 31 and
	// -2 gives 30.
	int address;		// what the bus carries
	int expected;
};

class mdio_read_test : public mdio_test, public ::testing::WithParamInterface<read_case> {};

TEST_P(mdio_read_test, reaches_the_addressed_device)
{
	const read_case &c = GetParam();
	EXPECT_EQ(velmo_mdio_read(main_dev, c.phy, c.reg), c.expected);
	// An assertion rather than an expectation, since last_frame() below needs a frame. It also
	// holds the read to a single transaction.
	ASSERT_EQ(board->frame_count, 1);
	EXPECT_EQ(last_frame().op, KH_MDIO_READ);
	EXPECT_EQ(last_frame().phy, c.address);
	EXPECT_EQ(last_frame().reg, c.reg);
}

INSTANTIATE_TEST_SUITE_P(
	addresses, mdio_read_test,
	::testing::Values(read_case{0, 17, 0, 0x1100}, read_case{5, 17, 5, 0x1105},
			  read_case{7, 17, 7, 0x1107}, read_case{7, 2, 7, 0x0243},
			  read_case{30, 0, 30, 0x3000}, read_case{30, 31, 30, 0x301F},
			  read_case{31, 13, 31, 0x310D}, read_case{31, 29, 31, 0x311D},
			  read_case{32 + 3, 17, 3, 0x1103}, read_case{0x7f, 8, 31, 0x3108},
			  read_case{-2, 30, 30, 0x301E},
			  // Nobody answers: the pulled-up line reads as ones.
			  read_case{8, 0, 8, 0xffff}, read_case{29, 1, 29, 0xffff}));

TEST_F(mdio_test, every_address_answers_its_own_registers)
{
	for (int phy = 0; phy < 32; phy++) {
		// Register 17 is 0x11, hence 0x3000 + 0x11 = 0x3011 for address 30. Addresses between the
		// last PHY and 30 have no device and read as ones.
		int expected = phy < KH_PHYS ? 0x1100 + phy :
			       phy == 30 ? 0x3011 : phy == 31 ? 0x3111 : 0xffff;
		EXPECT_EQ(velmo_mdio_read(main_dev, phy, 17), expected) << "address " << phy;
	}
}

TEST_F(mdio_test, every_address_takes_writes)
{
	for (int phy = 0; phy < 32; phy++) {
		velmo_mdio_write(main_dev, phy, 18, 0x4400 + phy);
		EXPECT_EQ(last_frame().op, KH_MDIO_WRITE);
		EXPECT_EQ(last_frame().phy, phy);
		EXPECT_EQ(last_frame().value, 0x4400 + phy);
		// A write to an empty address still goes out as a complete frame, because the master
		// drives the bits; only the read back shows that nobody stored it.
		int expected = phy < KH_PHYS || phy >= 30 ? 0x4400 + phy : 0xffff;
		EXPECT_EQ(velmo_mdio_read(main_dev, phy, 18), expected) << "address " << phy;
	}
	// One write and one read for each of 32 addresses.
	EXPECT_EQ(board->frame_count, 64);
}

struct write_case {
	int phy;
	int reg;
	int value;
	int address;
	// The low sixteen bits of value: 0x1ABCD is sent as 0xABCD, and -1 as 0xFFFF.
	u16 sent;
};

class mdio_write_test : public mdio_test, public ::testing::WithParamInterface<write_case> {};

TEST_P(mdio_write_test, sends_sixteen_bits_to_the_address)
{
	const write_case &c = GetParam();
	velmo_mdio_write(main_dev, c.phy, c.reg, c.value);
	ASSERT_EQ(board->frame_count, 1);
	EXPECT_EQ(last_frame().op, KH_MDIO_WRITE);
	EXPECT_EQ(last_frame().phy, c.address);
	EXPECT_EQ(last_frame().reg, c.reg);
	EXPECT_EQ(last_frame().value, c.sent);
	// Comes last because this read becomes the newest frame, which would replace the write that
	// the checks above look at.
	EXPECT_EQ(velmo_mdio_read(main_dev, c.address, c.reg), c.sent);
}

INSTANTIATE_TEST_SUITE_P(
	addresses, mdio_write_test,
	::testing::Values(write_case{2, 17, 0xBEEF, 2, 0xBEEF},
			  write_case{30, 12, 0x0100, 30, 0x0100},
			  write_case{31, 26, 0x5A5A, 31, 0x5A5A},
			  write_case{31, 0, 0x1ABCD, 31, 0xABCD},
			  write_case{6, 4, -1, 6, 0xFFFF},
			  write_case{32 + 31, 7, 0x0001, 31, 0x0001},
			  write_case{0x25, 17, 0x7FFFF, 5, 0xFFFF}));

TEST_F(mdio_test, transactions_have_their_length_and_end_clock_high)
{
	// Both rows work out at 2 us a cycle. A write is 33 preamble ones, 32 frame bits and 2 idle
	// cycles, which makes 67 cycles and 134 us.
	struct {
		bool write;
		unsigned long cycles;
		unsigned long long micros;
	} cases[] = {{false, 68, 136}, {true, 67, 134}};

	for (const auto &c : cases) {
		// Counters are compared as differences, so the second case is not charged for the first.
		unsigned long cycles = board->cycles;
		unsigned long long start = kh_now_us();
		if (c.write)
			velmo_mdio_write(main_dev, 31, 5, 0x1234);
		else
			velmo_mdio_read(main_dev, 31, 5);
		EXPECT_EQ(board->cycles - cycles, c.cycles) << (c.write ? "write" : "read");
		EXPECT_EQ(kh_now_us() - start, c.micros);
		EXPECT_EQ(board->csr9, 0x50000u);
	}
	EXPECT_EQ(board->csr9_stray, 0u);
}

TEST_F(mdio_test, preamble_is_thirty_three_ones)
{
	// A fresh bus: nothing clocked before this write.
	velmo_mdio_write(main_dev, 1, 0, 0);
	EXPECT_EQ(last_frame().preamble, 33);
	// A read adds the two leading ones of its command to the preamble, and
	// the write's two idle cycles come before it.
	velmo_mdio_read(main_dev, 1, 0);
	// The decoder counts the whole run of ones before the start bits, whichever transaction
	// clocked them, so the count depends on what ran before.
	EXPECT_EQ(last_frame().preamble, 2 + 33 + 2);
}

TEST_F(mdio_test, interrupts_are_off_for_the_whole_transaction)
{
	// Running with interrupts already off shows that a transaction restores the state it found
	// instead of simply enabling them at the end.
	for (bool off_before : {false, true}) {
		unsigned long flags = 0;
		if (off_before)
			local_irq_save(flags);
		velmo_mdio_read(main_dev, 3, 1);
		velmo_mdio_write(main_dev, 3, 4, 0x01E1);
		EXPECT_EQ(kh_irqs_disabled(), off_before);
		if (off_before)
			local_irq_restore(flags);
	}
	// Without this, the zero below would also hold if no register write had been counted.
	EXPECT_GT(board->csr9_writes, 0u);
	EXPECT_EQ(board->csr9_irqs_on, 0u);
	EXPECT_STREQ(kh_log(), "");
}

TEST_F(mdio_test, port_hooks_pass_the_address_through)
{
	// Port and address differ on purpose: port 3 asking for address 30 must get 0x3011, not the
	// contents of its own PHY.
	struct {
		int port;
		int phy;
		int expected;
	} cases[] = {{0, 5, 0x1105}, {3, 3, 0x1103}, {3, 30, 0x3011}, {7, 31, 0x3111}};

	for (const auto &c : cases) {
		net_device *dev = port_dev(c.port);
		EXPECT_EQ(icplus_mdio_read(dev, c.phy, 17), c.expected);
		icplus_mdio_write(dev, c.phy, 18, 0x0F0F + c.port);
		EXPECT_EQ(last_frame().phy, c.phy);
		EXPECT_EQ(last_frame().value, 0x0F0F + c.port);
	}
}

TEST_F(mdio_test, mii_ioctls_of_a_port_reach_every_address)
{
	net_device *dev = port_dev(2);
	ifreq ifr{};
	mii_ioctl_data *mii = reinterpret_cast<mii_ioctl_data *>(&ifr.ifr_ifru);

	mii->reg_num = 13;
	// A value that the call must replace with the port's own address, 2.
	mii->phy_id = 99;
	ASSERT_EQ(kh_dev_ioctl(dev, SIOCGMIIPHY, &ifr), 0);
	EXPECT_EQ(mii->phy_id, 2);
	EXPECT_EQ(last_frame().phy, 2);

	struct {
		u16 phy;
		u16 reg;
		u16 expected;
	} reads[] = {{31, 13, 0x310D}, {30, 1, 0x3001}, {6, 17, 0x1106}, {32 + 30, 2, 0x3002}};
	// The request is reused, so both inputs are set again each time. Address 62 is cut to five
	// bits and reaches 30.
	for (const auto &r : reads) {
		mii->phy_id = r.phy;
		mii->reg_num = r.reg;
		ASSERT_EQ(kh_dev_ioctl(dev, SIOCGMIIREG, &ifr), 0);
		EXPECT_EQ(mii->val_out, r.expected) << "address " << r.phy;
	}

	mii->phy_id = 31;
	mii->reg_num = 30;
	mii->val_in = 0x4D00;
	ASSERT_EQ(kh_dev_ioctl(dev, SIOCSMIIREG, &ifr), 0);
	EXPECT_EQ(*kh_switch_reg(board, 31, 30), 0x4D00);

	kh_set_capable(false);
	mii->val_in = 0x1111;
	EXPECT_EQ(kh_dev_ioctl(dev, SIOCSMIIREG, &ifr), -EPERM);
	// The refused request must leave the earlier value in place, so the permission check has to
	// precede the bus write.
	EXPECT_EQ(*kh_switch_reg(board, 31, 30), 0x4D00);
}

struct reset_case {
	// Becomes the suffix of the test name, so it must be unique and use only letters, digits and
	// underscores.
	const char *name;
	unsigned int reset_us;
	int reads;
	unsigned long long waited_us;	// in the 1 ms steps between reads
};

class phy_reset_test : public mdio_test, public ::testing::WithParamInterface<reset_case> {};

TEST_P(phy_reset_test, waits_for_the_reset_bit_to_clear)
{
	const reset_case &c = GetParam();
	icplus_port *port = port_of(board, 4);
	kh_phy &phy = board->phy[4];
	phy.reset_us = c.reset_us;
	phy.regs[0] = 0x0800;	// powered down
	// Makes frames[0] the reset write itself. The PHY state above is set directly in the model and
	// so costs no bus traffic.
	kh_mdio_frames_clear(board);
	unsigned long long start = kh_now_us();

	icplus_phy_reset(&port->mii);

	ASSERT_GE(board->frame_count, 2);
	EXPECT_EQ(board->frames[0].op, KH_MDIO_WRITE);
	EXPECT_EQ(board->frames[0].phy, 4);
	EXPECT_EQ(board->frames[0].reg, 0);
	EXPECT_EQ(board->frames[0].value, 0x8000);
	EXPECT_EQ(board->frame_count, 1 + c.reads);
	for (int i = 1; i < board->frame_count; i++) {
		EXPECT_EQ(board->frames[i].op, KH_MDIO_READ);
		EXPECT_EQ(board->frames[i].phy, 4);
		EXPECT_EQ(board->frames[i].reg, 0);
	}
	// One write, then the reads and the waits between them: the 300 us case takes 134 + 2 * 136 +
	// 1000 = 1406 us.
	EXPECT_EQ(kh_now_us() - start, 134 + 136ull * c.reads + c.waited_us);
	EXPECT_EQ(phy.resets, 1);
	// Nothing is logged even when the bit never clears and polling gives up.
	EXPECT_STREQ(kh_log(), "");

	// The whole register was written: power-down is gone.
	EXPECT_FALSE(phy.regs[0] & 0x0800);
	EXPECT_EQ(phy.regs[0] & 0x8000, c.reset_us == KH_PHY_RESET_NEVER ? 0x8000 : 0);
}

// A wait and a read take 1136 us together, so reads start about 0, 1136, 2272, 3408 and 4544 us
// after the write; a 4000 us reset is first seen finished by the fifth.
INSTANTIATE_TEST_SUITE_P(
	durations, phy_reset_test,
	::testing::Values(reset_case{"instant", 0, 1, 0},
			  reset_case{"within_the_first_wait", 300, 2, 1000},
			  reset_case{"four_milliseconds", 4000, 5, 4000},
			  // 100 reads, 99 waits of 1 ms between them: about 100 ms.
			  reset_case{"never", KH_PHY_RESET_NEVER, 100, 99000}),
	[](const ::testing::TestParamInfo<reset_case> &info) { return info.param.name; });

TEST_F(mdio_test, reset_powers_the_phy_up_and_brings_link_back)
{
	icplus_port *port = port_of(board, 1);
	kh_phy &phy = board->phy[1];
	phy.link = 1;
	velmo_mdio_write(main_dev, 1, MII_BMCR, BMCR_PDOWN);
	// The model's link flag stays set throughout; power-down alone hides the link, and the reset's
	// write of 0x8000 clears that bit.
	EXPECT_FALSE(mii_link_ok(&port->mii));
	icplus_phy_reset(&port->mii);
	EXPECT_TRUE(mii_link_ok(&port->mii));
}

} // namespace
