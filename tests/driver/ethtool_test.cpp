// The port devices' ethtool operations: driver information, the link
// state with its speed classes, link settings and the self-test dump.
#include "rings_harness.hpp"

namespace {

// Empty text is refused by name, because find_first_not_of also returns npos when there is nothing
// to search.
bool is_lower_hex(const std::string &text)
{
	return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The registers in the order that the dump shows them.
const char *const dumped_registers[] = {
	"CSR0",	 "CSR1",  "CSR2",  "CSR3",  "CSR4",  "CSR5",  "CSR6",  "CSR7",
	"CSR8",	 "CSR9",  "CSR10", "CSR11", "CSR12", "CSR13", "CSR14", "CSR15",
	"CSR16", "CSR17", "CSR18", "CSR19", "CSR20", "CSR21", "CSR22", "CSR23",
	"CSR24", "PAR0",  "PAR1",  "MAR0",  "MAR1",  "CSR29", "CSR30", "OMR",
};

// Calls go through the table of operations that the port's own device carries, so the tests also
// prove that each port used here has one.
class ethtool_ops_test : public rings_test {
protected:
	const ethtool_ops *ops(int p) { return port_dev(p)->ethtool_ops; }
	u32 get_link(int p) { return ops(p)->get_link(port_dev(p)); }
	kh_phy &phy(int p) { return board->phy[p]; }
};

TEST_F(ethtool_ops_test, driver_information_names_the_bus_and_the_port)
{
	for (int p : {0, 3}) {
		ethtool_drvinfo info = {};
		ops(p)->get_drvinfo(port_dev(p), &info);
		EXPECT_STREQ(info.driver, "velmo");
		EXPECT_STREQ(info.version, "1.0");
		EXPECT_EQ(std::string(info.bus_info),
			  std::string(dev_name(&board->pdev.dev)) + " velmo " + std::to_string(p));
	}
}

TEST_F(ethtool_ops_test, one_test_result_and_no_other_set)
{
	EXPECT_EQ(ops(0)->get_sset_count(port_dev(0), ETH_SS_TEST), 1);
	EXPECT_EQ(ops(0)->get_sset_count(port_dev(0), ETH_SS_STATS), -EINVAL);
	EXPECT_EQ(ops(0)->get_sset_count(port_dev(0), ETH_SS_PRIV_FLAGS), -EINVAL);
}

TEST_F(ethtool_ops_test, link_settings_need_a_running_port)
{
	ethtool_link_ksettings settings = {};
	// The count starts from zero here, so finding it still zero below shows that the refused calls
	// put no frame on the bus.
	kh_mdio_frames_clear(board);
	EXPECT_EQ(ops(2)->get_link_ksettings(port_dev(2), &settings), -EINVAL);
	EXPECT_EQ(ops(2)->set_link_ksettings(port_dev(2), &settings), -EINVAL);
	EXPECT_EQ(board->frame_count, 0);

	ASSERT_EQ(open_port(2), 0);
	EXPECT_EQ(ops(2)->get_link_ksettings(port_dev(2), &settings), 0);
	EXPECT_EQ(settings.base.phy_address, 2);
	settings.base.autoneg = AUTONEG_DISABLE;
	settings.base.speed = SPEED_10;
	settings.base.duplex = DUPLEX_FULL;
	EXPECT_EQ(ops(2)->set_link_ksettings(port_dev(2), &settings), 0);
	// With autonegotiation off, 10 Mbit/s is the absence of both speed bits, so the duplex bit is
	// all that remains.
	EXPECT_EQ(phy(2).regs[0], BMCR_FULLDPLX);
	settings.base.speed = 1000;
	EXPECT_EQ(ops(2)->set_link_ksettings(port_dev(2), &settings), -EINVAL)
		<< "the MII library's own answer";
}

TEST_F(ethtool_ops_test, a_down_port_has_no_link_and_reads_nothing)
{
	// A partner is connected, so the 0 below comes from the port being down and not from the
	// cable.
	phy(4).link = 1;
	kh_mdio_frames_clear(board);
	EXPECT_EQ(get_link(4), 0u);
	EXPECT_EQ(board->frame_count, 0);
	EXPECT_EQ(port(4)->last_link, 0);
}

// One row of the speed table: bmcr goes into PHY register 0, advertise into register 4, partner
// shows in register 5, and at100 names the mask that must take the port.
struct speed_case {
	const char *name;
	u16 bmcr;
	u16 advertise;
	u16 partner;
	bool at100;
};

class link_speed_test : public ethtool_ops_test, public ::testing::WithParamInterface<speed_case> {};

TEST_P(link_speed_test, a_grouped_port_joins_the_mask_of_its_speed)
{
	const speed_case &c = GetParam();
	ASSERT_EQ(open_port(5), 0);
	// The group comes before the first get_link, since a port is sorted when its link changes and
	// only while it is in a group.
	ASSERT_EQ(icplus_set_isolation(port(5), 2), 0);
	phy(5).regs[0] = c.bmcr;
	phy(5).regs[4] = c.advertise;
	phy(5).partner = c.partner;
	phy(5).link = 1;
	// Starting from off makes the later check show that get_link itself turned the carrier on.
	netif_carrier_off(port_dev(5));

	EXPECT_EQ(get_link(5), 1u);
	// The masks hold one bit per port: port 5 is 1 << 5, or 0x20.
	EXPECT_EQ(priv->link100_mask, c.at100 ? 0x20u : 0u);
	EXPECT_EQ(priv->link10_mask, c.at100 ? 0u : 0x20u);
	EXPECT_TRUE(netif_carrier_ok(port_dev(5)));

	// Unchanged link: nothing is sorted again.
	phy(5).partner = 0;
	kh_mdio_frames_clear(board);
	EXPECT_EQ(get_link(5), 1u);
	// The union holds for either speed class. That no sorting ran shows in the frames, as it would
	// need registers other than MII_BMSR.
	EXPECT_EQ(priv->link100_mask | priv->link10_mask, 0x20u);
	for (int i = 0; i < board->frame_count; i++)
		EXPECT_EQ(board->frames[i].reg, MII_BMSR) << "only the link is read";

	// The link goes: the port leaves both masks, the carrier goes off.
	phy(5).link = 0;
	EXPECT_EQ(get_link(5), 0u);
	EXPECT_EQ(priv->link100_mask | priv->link10_mask, 0u);
	EXPECT_FALSE(netif_carrier_ok(port_dev(5)));
}

// With this bit set the abilities common to registers 4 and 5 decide the class; without it the
// speed bits of register 0 do.
constexpr u16 autonegotiation = BMCR_ANENABLE;

// The best shared ability decides: 0x01E1 & 0x0181 = 0x0181 holds 100 full, so the port goes to
// the 100 mask, while 0x0061 & 0x01C1 = 0x0041 leaves 10 full. Sharing 100BASE-T4 (0x0200) puts
// the port in the 10 mask even with 100 half shared, and so does sharing nothing. When forced,
// only BMCR_SPEED100 counts: the 1000 bit alone gives 10, and the abilities are ignored.
INSTANTIATE_TEST_SUITE_P(
	abilities, link_speed_test,
	::testing::Values(
		speed_case{"shared_100_full", autonegotiation, 0x01E1, 0x0181, true},
		speed_case{"shared_100_base_4_and_100_half", autonegotiation, 0x0281, 0x0381, false},
		speed_case{"shared_100_half_only", autonegotiation, 0x00A1, 0x01A1, true},
		speed_case{"shared_10_only", autonegotiation, 0x0061, 0x01C1, false},
		speed_case{"nothing_shared", autonegotiation, 0x0101, 0x0081, false},
		speed_case{"forced_1000", BMCR_SPEED1000, 0x01E1, 0x01E1, false},
		speed_case{"forced_100", BMCR_SPEED100, 0x0021, 0x0021, true},
		speed_case{"forced_both_bits", BMCR_SPEED100 | BMCR_SPEED1000, 0, 0, true},
		speed_case{"forced_10", BMCR_FULLDPLX, 0x01E1, 0x01E1, false}),
	[](const ::testing::TestParamInfo<speed_case> &info) { return info.param.name; });

TEST_F(ethtool_ops_test, an_isolated_port_follows_its_link_outside_the_masks)
{
	ASSERT_EQ(open_port(6), 0);
	phy(6).link = 1;
	phy(6).partner = 0x01E1;
	EXPECT_EQ(get_link(6), 1u);
	EXPECT_EQ(priv->link100_mask | priv->link10_mask, 0u);
	EXPECT_EQ(port(6)->last_link, 1);

	// Joining a group with the link already up changes no mask yet.
	ASSERT_EQ(icplus_set_isolation(port(6), 1), 0);
	// last_link is already 1, so this call sees no change and does not sort the port.
	EXPECT_EQ(get_link(6), 1u);
	EXPECT_EQ(priv->link100_mask | priv->link10_mask, 0u);
}

TEST_F(ethtool_ops_test, the_boards_open_sorts_every_grouped_port_again)
{
	ASSERT_EQ(open_port(1), 0);
	ASSERT_EQ(icplus_set_isolation(port(1), 1), 0);
	phy(1).link = 1;
	phy(1).partner = 0x01E1;
	EXPECT_EQ(get_link(1), 1u);
	EXPECT_EQ(priv->link100_mask, 0x2u);

	// Port 1 is the only open port, so closing it takes the board down and the next open is the
	// board's own.
	close_port(1);
	ASSERT_EQ(open_port(1), 0);
	EXPECT_EQ(priv->link100_mask, 0u);
	phy(1).link = 1;
	phy(1).partner = 0x01E1;
	// A mask is filled only on a link change, so the open must have forgotten last_link as well as
	// the mask.
	EXPECT_EQ(get_link(1), 1u);
	EXPECT_EQ(priv->link100_mask, 0x2u);
}

class self_test : public ethtool_ops_test, public ::testing::WithParamInterface<bool> {};

TEST_P(self_test, dumps_registers_rings_and_mdio_devices)
{
	bool offline = GetParam();
	ASSERT_EQ(open_port(3), 0);
	ASSERT_EQ(inject(tagged(0x00, 0x08, 0xFF, 0xFF)), 0);
	run_interrupts();
	// The engine now keeps what it is given, so both frames sent next are still in the ring when
	// it is dumped.
	board->dma.tx_hold = 1;
	for (int i = 0; i < 2; i++)
		send(3, frame_of({0x08, 0x00}));
	*kh_switch_reg(board, 31, 17) = 0xBEEF;
	kh_log_clear();

	ethtool_test test = {};
	test.flags = offline ? ETH_TEST_FL_OFFLINE : 0;
	// A value other than 0 shows that the self-test really writes its result.
	u64 results[1] = {99};
	ops(3)->self_test(port_dev(3), &test, results);

	EXPECT_EQ(results[0], 0u);
	EXPECT_EQ(test.flags & ETH_TEST_FL_FAILED, 0u);
	std::vector<std::string> lines = log_lines();
	// Each ring has a heading and one line per descriptor, 256 for transmit and 128 for receive.
	// The whole log is thus 46 lines online and 46 + 386 = 432 offline.
	size_t rings = offline ? 1 + 256 + 1 + 128 : 0;
	ASSERT_EQ(lines.size(), 2 + 32 + rings + 1 + 1 + 8 + 2);

	EXPECT_EQ(lines[0], "eth3: self test");
	EXPECT_EQ(lines[1], "switch0: reg dump");
	for (int i = 0; i < 32; i++) {
		const std::string &line = lines[2 + i];
		std::string name = std::string(dumped_registers[i]) + " ";
		EXPECT_EQ(line.substr(0, name.size()), name);
		EXPECT_EQ(line.size(), name.size() + 8) << line;
		EXPECT_TRUE(is_lower_hex(line.substr(name.size()))) << line;
	}
	// Two headings come first, so register n of the table is on line n + 2.
	EXPECT_EQ(lines[17], "CSR15 10000000");
	EXPECT_EQ(lines[18].substr(0, 6), "CSR16 ");
	char par0[32];
	snprintf(par0, sizeof(par0), "PAR0 %08x", board->regs[PAR0 / 4]);
	EXPECT_EQ(lines[27], par0);
	EXPECT_EQ(lines[31], "CSR29 00000000");
	EXPECT_EQ(lines[33].substr(0, 4), "OMR ");

	size_t at = 34;
	if (offline) {
		EXPECT_EQ(lines[at], "*** tx descs 2 0 0") << "the engine holds descriptor 0";
		char first[64];
		// The second address starts 12 bytes into the frame, past its two station addresses.
		snprintf(first, sizeof(first), "80000000 e0018010 %08x %08x",
			 priv->tag_hdrs_dma, priv->tx_slots[0].mapping + 12);
		EXPECT_EQ(lines[at + 1], first);
		EXPECT_EQ(lines[at + 256].substr(0, 9), "00000000 ") << "not the controller's";
		EXPECT_EQ(lines[at + 257], "*** rx descs 1 1");
		char rx[64];
		// Slot 0 took the injected frame and is back with the controller, with the mapping its
		// slot now records.
		snprintf(rx, sizeof(rx), "80000000 00000664 %08x 00000000",
			 priv->rx_slots[0].mapping);
		EXPECT_EQ(lines[at + 258], rx);
		// Descriptor 127, the last of the ring, differs from the first in bit 25.
		EXPECT_EQ(lines[at + 257 + 128].substr(0, 18), "80000000 02000664 ");
		at += rings;
	}
	EXPECT_EQ(lines[at], "*** mii reg dump for switch0");
	std::string header = "regs:   ";
	// Every column is five characters wide, like a four-digit value and its space, so the names
	// stand above their values.
	for (int r = 0; r < 32; r++)
		header += (r < 10 ? "r0" : "r") + std::to_string(r) + "  ";
	EXPECT_EQ(lines[at + 1], header);
	for (int p = 0; p < 8; p++) {
		const std::string &line = lines[at + 2 + p];
		EXPECT_EQ(line.substr(0, 8), "phy 0" + std::to_string(p) + ": ");
		// This must stop the test on a short line, because the loop below indexes by position.
		ASSERT_EQ(line.size(), 8u + 16 * 5) << line;
		for (size_t word = 8; word < line.size(); word += 5) {
			EXPECT_TRUE(is_lower_hex(line.substr(word, 4))) << line;
			EXPECT_EQ(line[word + 4], ' ') << line;
		}
	}
	// Register 0 of a running port reads 0x3100: autonegotiation, 100 Mbit/s and full duplex. The
	// 0x0800 below is the power-down bit alone.
	EXPECT_EQ(lines[at + 2 + 3].substr(8, 5), "3100 ") << "port 3 running";
	EXPECT_EQ(lines[at + 2 + 4].substr(8, 5), "0800 ") << "port 4 powered down";
	EXPECT_EQ(lines[at + 10].substr(0, 8), "phy 30: ");
	EXPECT_EQ(lines[at + 10].size(), 8u + 32 * 5);
	// Register 17 of bank 31 starts at column 8 + 17 * 5 = 93 and shows the value stored before
	// the dump.
	EXPECT_EQ(lines[at + 11].substr(8 + 17 * 5, 5), "beef ");
}

INSTANTIATE_TEST_SUITE_P(flags, self_test, ::testing::Bool(),
			 [](const ::testing::TestParamInfo<bool> &info) {
				 return info.param ? "offline" : "online";
			 });

TEST_F(ethtool_ops_test, the_self_test_works_on_a_board_that_is_down)
{
	// No port has been opened, and flags of 0 ask for the online form, so the log has the same 46
	// lines without rings.
	ethtool_test test = {};
	u64 results[1] = {7};
	ops(0)->self_test(port_dev(0), &test, results);
	EXPECT_EQ(results[0], 0u);
	EXPECT_EQ(log_lines().size(), 2u + 32 + 1 + 1 + 8 + 2);
}

} // namespace
