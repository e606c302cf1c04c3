// Switch fields, port enables, isolation groups and the private ioctls.
#include "harness.hpp"

#include <linux/mii.h>
#include <linux/sockios.h>

namespace {

// Register 13 of bank 31. Its upper byte holds the enable bits, bit 8 + n for port n. Its lower
// byte holds the member mask of the group that the last isolation move went to, or 0 after a move
// to group 0.
constexpr int port_control = 13;

class switch_test : public board_test {
protected:
	void SetUp() override
	{
		// The base comes first, because the register helpers below go through its board.
		board_test::SetUp();
		// The defaults that an open writes, with marks in the bits that
		// every rewrite must keep.
		for (int q = 0; q < VELMO_PORTS; q++)
			fwd(q) = 0x0100 | (q + 1) << 12;
		// Starting from zero, whatever a test finds here was put there by its own calls.
		ctrl() = 0;
		kh_log_clear();
	}

	// The reference goes straight into the simulated register. A test's own assignment is not
	// recorded as an MDIO frame, so written() reports the driver's writes alone.
	u16 &fwd(int q) { return *kh_switch_reg(board, 31, q); }
	u16 &ctrl() { return *kh_switch_reg(board, 31, port_control); }

	// Registers of bank 31 written since the frames were cleared.
	std::vector<int> written()
	{
		// Order and repeats are kept, so a comparison with this list also catches a second write
		// to the same register. Reads are left out: a read-modify-write appears once.
		std::vector<int> regs;
		for (int i = 0; i < board->frame_count; i++)
			if (board->frames[i].op == KH_MDIO_WRITE && board->frames[i].phy == 31)
				regs.push_back(board->frames[i].reg);
		return regs;
	}
};

struct group_move {
	int port;
	int group;
};

// A port in group 1 or 2 forwards to bit 8 plus the members of its group, itself included. A port
// in group 0 is left with bit 8 alone, 0x100. Group 0 has no member mask of its own, so members[0]
// stays 0 in the whole table.
struct isolation_case {
	const char *name;
	std::vector<group_move> before;	// moves that set the scene
	group_move move;
	std::array<u16, 8> forwarding;	// bits 8:0 of 31/0-7 afterwards
	u16 control;			// bits 7:0 of 31/13
	std::array<u32, 3> members;
	// The ports of the group that was left and of the group that was joined, in ascending order
	// whichever group they belong to, then port control. Other groups are not written.
	std::vector<int> rewritten;	// bank 31 registers the move wrote
	const char *message;
};

class isolation_test : public switch_test, public ::testing::WithParamInterface<isolation_case> {};

TEST_P(isolation_test, forwarding_masks_follow_the_groups)
{
	const isolation_case &c = GetParam();
	// The scene is set through the same function as the move under test, so the group masks and
	// the registers agree before it starts.
	for (const group_move &m : c.before)
		ASSERT_EQ(icplus_set_isolation(port(m.port), m.group), 0);
	// This has to follow the preparing moves, whose frames and messages would otherwise be counted
	// with those of the move under test.
	kh_mdio_frames_clear(board);
	kh_log_clear();

	ASSERT_EQ(icplus_set_isolation(port(c.move.port), c.move.group), 0);

	for (int q = 0; q < VELMO_PORTS; q++) {
		EXPECT_EQ(fwd(q) & 0x1ff, c.forwarding[q]) << "port " << q;
		// The marks from SetUp, 1 for port 0 up to 8 for port 7, survive only if the driver
		// changes the mask by read-modify-write.
		EXPECT_EQ(fwd(q) >> 12, q + 1) << "kept bits of port " << q;
	}
	EXPECT_EQ(ctrl() & 0xff, c.control);
	for (int g = 0; g < VELMO_GROUPS; g++)
		EXPECT_EQ(priv->group_members[g], c.members[g]) << "group " << g;
	EXPECT_EQ(written(), c.rewritten);
	EXPECT_STREQ(kh_log(), c.message);
	// Both the group in force and the configured one follow a successful move.
	EXPECT_EQ(port(c.move.port)->isolation, c.move.group);
	EXPECT_EQ(port(c.move.port)->isolation_cfg, c.move.group);
}

// In move_between_groups, group 1 holds ports 1, 2 and 3 (0x0E) and group 2 holds port 6 (0x40).
// Moving port 2 leaves 0x0A and 0x44, so ports 1 and 3 get 0x10A and ports 2 and 6 get 0x144. Port
// control takes the new group's 0x44, and the four ports are written once each. Moving to the same
// group again still rewrites its members.
INSTANTIATE_TEST_SUITE_P(
	moves, isolation_test,
	::testing::Values(
		isolation_case{"first_join", {}, {4, 1},
			      {0x100, 0x100, 0x100, 0x100, 0x110, 0x100, 0x100, 0x100},
			      0x10, {0, 0x10, 0}, {4, port_control},
			      "eth4: set isolation from 0 to 1\n"},
		isolation_case{"leave_to_group_zero", {{1, 1}, {2, 1}}, {1, 0},
			      {0x100, 0x100, 0x104, 0x100, 0x100, 0x100, 0x100, 0x100},
			      0x00, {0, 0x004, 0}, {1, 2, port_control},
			      "eth1: set isolation from 1 to 0\n"},
		isolation_case{"join_other_group_leaves_first_alone", {{1, 1}, {2, 1}}, {3, 2},
			      {0x100, 0x106, 0x106, 0x108, 0x100, 0x100, 0x100, 0x100},
			      0x08, {0, 0x006, 0x008}, {3, port_control},
			      "eth3: set isolation from 0 to 2\n"},
		isolation_case{"move_between_groups", {{1, 1}, {2, 1}, {3, 1}, {6, 2}}, {2, 2},
			      {0x100, 0x10A, 0x144, 0x10A, 0x100, 0x100, 0x144, 0x100},
			      0x44, {0, 0x00A, 0x044}, {1, 2, 3, 6, port_control},
			      "eth2: set isolation from 1 to 2\n"},
		isolation_case{"same_group_again_rewrites_it", {{0, 2}, {7, 2}}, {7, 2},
			      {0x181, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100, 0x181},
			      0x81, {0, 0, 0x081}, {0, 7, port_control},
			      "eth7: set isolation from 2 to 2\n"},
		isolation_case{"zero_to_zero_writes_no_forwarding", {}, {0, 0},
			      {0x100, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100},
			      0x00, {0, 0, 0}, {port_control},
			      "eth0: set isolation from 0 to 0\n"},
		isolation_case{"last_member_leaves", {{5, 1}}, {5, 0},
			      {0x100, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100},
			      0x00, {0, 0, 0}, {5, port_control},
			      "eth5: set isolation from 1 to 0\n"}),
	[](const ::testing::TestParamInfo<isolation_case> &info) { return info.param.name; });

TEST_F(switch_test, group_above_two_is_refused)
{
	// Port 2 starts in group 1, so a refused call that cleared or overwrote the group would show.
	ASSERT_EQ(icplus_set_isolation(port(2), 1), 0);
	kh_mdio_frames_clear(board);
	kh_log_clear();
	// The negative values matter as much as 3: an upper limit checked on a signed number alone
	// would let them through as an index into group_members.
	for (int group : {3, -1, 0x7fffffff, static_cast<int>(0x80000000u)}) {
		EXPECT_EQ(icplus_set_isolation(port(2), group), -EINVAL) << group;
		EXPECT_EQ(port(2)->isolation, 1);
		EXPECT_EQ(port(2)->isolation_cfg, 1);
	}
	EXPECT_EQ(priv->group_members[1], 0x4u);
	// Reads count as frames too, so the refusal has to come before the switch is touched at all.
	EXPECT_EQ(board->frame_count, 0);
	EXPECT_STREQ(kh_log(), "");
}

TEST_F(switch_test, port_enable_touches_only_its_bit)
{
	// Ports 1 and 3 start enabled (0x0A), and the lower byte 0x5C must survive. Port 5 is bit 13,
	// so enabling it gives 0x2A5C. Enabling port 1 again changes nothing but is still written,
	// which makes four writes in total.
	ctrl() = 0x0A5C;
	icplus_port_enable(port(5), 1);
	EXPECT_EQ(ctrl(), 0x2A5C);
	icplus_port_enable(port(1), 1);
	EXPECT_EQ(ctrl(), 0x2A5C);
	icplus_port_enable(port(1), 0);
	EXPECT_EQ(ctrl(), 0x285C);
	icplus_port_enable(port(5), 0);
	EXPECT_EQ(ctrl(), 0x085C);
	EXPECT_EQ(written(), std::vector<int>({port_control, port_control, port_control, port_control}));
}

struct field_case {
	int port;
	bool high;
	u32 value;
	u16 before;
	int reg;
	u16 after;
};

class field_test : public switch_test, public ::testing::WithParamInterface<field_case> {};

// Two ports share a register, 26 + port / 2, with the odd port in the upper byte. Within its byte,
// cfg_lo takes bits 2:0 and cfg_hi bits 6:4. Larger values are cut to three bits.
TEST_P(field_test, writes_the_ports_lane_only)
{
	const field_case &c = GetParam();
	// The same pattern goes into all four registers, so a write to a neighbour's register or lane
	// shows as a difference.
	for (int r = 26; r <= 29; r++)
		*kh_switch_reg(board, 31, r) = c.before;
	kh_mdio_frames_clear(board);

	if (c.high)
		icplus_set_cfg_hi(port(c.port), c.value);
	else
		icplus_set_cfg_lo(port(c.port), c.value);

	for (int r = 26; r <= 29; r++)
		EXPECT_EQ(*kh_switch_reg(board, 31, r), r == c.reg ? c.after : c.before)
			<< "register " << r;
	EXPECT_EQ(written(), std::vector<int>({c.reg}));
	// The writers do not store the value.
	EXPECT_EQ(port(c.port)->cfg_hi, 0u);
	EXPECT_EQ(port(c.port)->cfg_lo, 0u);
}

// Zeros beforehand show which bits get set, ones which get cleared. Port 5 with cfg_hi 9 uses bits
// 14:12 of register 28 and keeps 9 & 7 = 1: 0x0000 becomes 0x1000 and 0xFFFF becomes 0x9FFF. For
// port 7, 0xFFFFFFF8 has its low three bits clear, so 0xFFFF becomes 0xF8FF.
INSTANTIATE_TEST_SUITE_P(
	lanes, field_test,
	::testing::Values(field_case{5, true, 9, 0x0000, 28, 0x1000},
			  field_case{5, true, 9, 0xFFFF, 28, 0x9FFF},
			  field_case{0, false, 3, 0x0000, 26, 0x0003},
			  field_case{0, false, 2, 0xFFFF, 26, 0xFFFA},
			  field_case{1, false, 7, 0x0000, 26, 0x0700},
			  field_case{2, true, 5, 0x0000, 27, 0x0050},
			  field_case{6, true, 0, 0xFFFF, 29, 0xFF8F},
			  field_case{7, false, 0xFFFFFFF8, 0xFFFF, 29, 0xF8FF}));

// The private ioctl buffer: a value, then a word that comes back unchanged.
struct ioctl_buffer {
	u32 value;
	u32 echo;
};
constexpr u32 echo_word = 0xCAFEF00D;

// The command is an offset from SIOCDEVPRIVATE; Linux reserves 16 of these, 0 to 15.
int private_ioctl(net_device *dev, int command, ioctl_buffer *buffer)
{
	ifreq ifr{};
	ifr.ifr_data = buffer;
	return kh_dev_ioctl(dev, SIOCDEVPRIVATE + command, &ifr);
}

enum class ioctl_device { main_device, port5 };

struct ioctl_case {
	const char *name;
	ioctl_device device;
	int command;
	u32 value;
	bool capable;
	kh_call failing;		// KH_CALL_KINDS: no copy fails
	int result;
	// Whether a copy is attempted. A copy that is made to fail counts as well.
	bool copied_in;
	bool copied_back;
	u32 value_after;		// in the buffer (the_board_index: the board's)
	int isolation;			// of port 5 afterwards
	// The stored values are the caller's full words, while the lane holds three bits of them:
	// cfg_lo 0x0E is stored as 0x0E but appears in 31/28 as 6 << 8 = 0x0600.
	u32 cfg_hi;
	u32 cfg_lo;
	u16 lane;			// 31/28 afterwards (port 5 is its upper byte)
};
// A marker for the table, which is built before the fixture has a board whose index could be read.
// The test replaces it with priv->board_index.
constexpr u32 the_board_index = 0xB0A4D;

class ioctl_test : public switch_test, public ::testing::WithParamInterface<ioctl_case> {};

TEST_P(ioctl_test, follows_the_table)
{
	const ioctl_case &c = GetParam();
	net_device *dev = c.device == ioctl_device::main_device ? priv->dev : port(5)->dev;
	kh_set_capable(c.capable);
	if (c.failing != KH_CALL_KINDS)
		kh_fail(c.failing, 0, 0);
	ioctl_buffer buffer = {c.value, echo_word};
	// The counters are read just before the call, so that the differences below belong to this one
	// ioctl.
	int copies_in = kh_calls(KH_COPY_FROM_USER);
	int copies_back = kh_calls(KH_COPY_TO_USER);

	EXPECT_EQ(private_ioctl(dev, c.command, &buffer), c.result);

	EXPECT_EQ(kh_calls(KH_COPY_FROM_USER) - copies_in, c.copied_in ? 1 : 0);
	EXPECT_EQ(kh_calls(KH_COPY_TO_USER) - copies_back, c.copied_back ? 1 : 0);
	u32 expected = c.value_after == the_board_index ? priv->board_index : c.value_after;
	EXPECT_EQ(buffer.value, expected);
	EXPECT_EQ(buffer.echo, echo_word);
	EXPECT_EQ(port(5)->isolation, c.isolation);
	EXPECT_EQ(port(5)->cfg_hi, c.cfg_hi);
	EXPECT_EQ(port(5)->cfg_lo, c.cfg_lo);
	EXPECT_EQ(*kh_switch_reg(board, 31, 28), c.lane);
}

constexpr kh_call no_failure = KH_CALL_KINDS;
constexpr kh_call copy_in = KH_COPY_FROM_USER;
constexpr kh_call copy_back = KH_COPY_TO_USER;

// The rows fix the order of the checks. Missing rights and unknown commands are refused before
// anything is copied in, while the version and board queries need no rights. A failed copy gives
// -EINVAL, not -EFAULT. If the copy back fails, the setting has already been stored and written,
// and it stays. Setting the isolation copies nothing back.
INSTANTIATE_TEST_SUITE_P(
	commands, ioctl_test,
	::testing::Values(
		ioctl_case{"port_version", ioctl_device::port5, 0, 77, true, no_failure, 0, true, true, 2, 0, 0, 0, 0},
		ioctl_case{"port_version_without_rights", ioctl_device::port5, 0, 77, false, no_failure, 0, true, true, 2, 0, 0, 0, 0},
		ioctl_case{"port_board", ioctl_device::port5, 1, 77, false, no_failure, 0, true, true, the_board_index, 0, 0, 0, 0},
		ioctl_case{"port_cfg_hi", ioctl_device::port5, 2, 9, true, no_failure, 0, true, true, 9, 0, 9, 0, 0x1000},
		ioctl_case{"port_cfg_lo", ioctl_device::port5, 3, 0x0E, true, no_failure, 0, true, true, 0x0E, 0, 0, 0x0E, 0x0600},
		ioctl_case{"port_isolation", ioctl_device::port5, 4, 2, true, no_failure, 0, true, false, 2, 2, 0, 0, 0},
		ioctl_case{"port_isolation_too_high", ioctl_device::port5, 4, 3, true, no_failure, -EINVAL, true, false, 3, 0, 0, 0, 0},
		ioctl_case{"port_cfg_hi_without_rights", ioctl_device::port5, 2, 9, false, no_failure, -EPERM, false, false, 9, 0, 0, 0, 0},
		ioctl_case{"port_cfg_lo_without_rights", ioctl_device::port5, 3, 1, false, no_failure, -EPERM, false, false, 1, 0, 0, 0, 0},
		ioctl_case{"port_isolation_without_rights", ioctl_device::port5, 4, 1, false, no_failure, -EPERM, false, false, 1, 0, 0, 0, 0},
		ioctl_case{"port_unused_5", ioctl_device::port5, 5, 1, true, no_failure, -EINVAL, false, false, 1, 0, 0, 0, 0},
		ioctl_case{"port_unused_14", ioctl_device::port5, 14, 1, true, no_failure, -EINVAL, false, false, 1, 0, 0, 0, 0},
		ioctl_case{"port_failed_copy_in", ioctl_device::port5, 2, 9, true, copy_in, -EINVAL, true, false, 9, 0, 0, 0, 0},
		ioctl_case{"port_failed_copy_back_keeps_the_change", ioctl_device::port5, 2, 9, true, copy_back, -EINVAL, true, true, 9, 0, 9, 0, 0x1000},
		ioctl_case{"port_version_failed_copy_back", ioctl_device::port5, 0, 77, true, copy_back, -EINVAL, true, true, 77, 0, 0, 0, 0},
		ioctl_case{"main_version", ioctl_device::main_device, 0, 77, false, no_failure, 0, true, true, 2, 0, 0, 0, 0},
		ioctl_case{"main_board", ioctl_device::main_device, 1, 77, true, no_failure, 0, true, true, the_board_index, 0, 0, 0, 0},
		ioctl_case{"main_cfg_hi", ioctl_device::main_device, 2, 9, true, no_failure, -EINVAL, false, false, 9, 0, 0, 0, 0},
		ioctl_case{"main_isolation", ioctl_device::main_device, 4, 1, true, no_failure, -EINVAL, false, false, 1, 0, 0, 0, 0},
		ioctl_case{"main_unused_14", ioctl_device::main_device, 14, 1, true, no_failure, -EINVAL, false, false, 1, 0, 0, 0, 0},
		ioctl_case{"main_last", ioctl_device::main_device, 15, 1, true, no_failure, -EINVAL, false, false, 1, 0, 0, 0, 0},
		ioctl_case{"main_failed_copy_in", ioctl_device::main_device, 1, 77, true, copy_in, -EINVAL, true, false, 77, 0, 0, 0, 0},
		ioctl_case{"main_failed_copy_back", ioctl_device::main_device, 0, 77, true, copy_back, -EINVAL, true, true, 77, 0, 0, 0, 0}),
	[](const ::testing::TestParamInfo<ioctl_case> &info) { return info.param.name; });

TEST_F(switch_test, last_private_command_of_a_port_goes_to_the_mii_library)
{
	ioctl_buffer buffer = {1, echo_word};
	// The main device answers the same command with -EINVAL; here the result is the MII library's
	// answer to a command it does not know.
	EXPECT_EQ(private_ioctl(port(5)->dev, 15, &buffer), -EOPNOTSUPP);
	EXPECT_EQ(board->frame_count, 0);
	EXPECT_EQ(kh_calls(KH_COPY_FROM_USER), 0);
}

TEST_F(switch_test, main_device_has_no_mii_ioctls)
{
	ifreq ifr{};
	// MII requests carry their data inside the ifreq union itself, not behind ifr_data.
	mii_ioctl_data *mii = reinterpret_cast<mii_ioctl_data *>(&ifr.ifr_ifru);
	// Bank 31, register 13 is a real switch register, so a request that got through would leave a
	// frame.
	mii->phy_id = 31;
	mii->reg_num = 13;
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 15, 0)
	// Newer kernels refuse MII requests for a device without ndo_eth_ioctl.
	int refused = -EOPNOTSUPP;
#else
	int refused = -EINVAL;
#endif
	EXPECT_EQ(kh_dev_ioctl(priv->dev, SIOCGMIIREG, &ifr), refused);
	EXPECT_EQ(board->frame_count, 0);
}

TEST_F(switch_test, isolation_ioctl_returns_the_group_result_and_prints)
{
	ioctl_buffer buffer = {1, echo_word};
	ASSERT_EQ(private_ioctl(port(3)->dev, 4, &buffer), 0);
	buffer = {1, echo_word};
	ASSERT_EQ(private_ioctl(port(6)->dev, 4, &buffer), 0);
	// 0x148 is bit 8 with ports 3 and 6. The second join also had to rewrite port 3, whose mask
	// was 0x108 after the first.
	EXPECT_EQ(fwd(3) & 0x1ff, 0x148);
	EXPECT_EQ(fwd(6) & 0x1ff, 0x148);
	EXPECT_EQ(priv->group_members[1], 0x48u);
	EXPECT_STREQ(kh_log(), "eth3: set isolation from 0 to 1\n"
			       "eth6: set isolation from 0 to 1\n");
}

TEST_F(switch_test, ioctls_work_on_every_board)
{
	kh_board *second = add_board();
	ioctl_buffer buffer = {0, echo_word};
	ASSERT_EQ(private_ioctl(port_of(second, 0)->dev, 1, &buffer), 0);
	EXPECT_EQ(buffer.value, priv_of(second)->board_index);
	// Boards are numbered in the order they are added.
	EXPECT_EQ(buffer.value, priv->board_index + 1);

	buffer = {6, echo_word};
	ASSERT_EQ(private_ioctl(port_of(second, 0)->dev, 3, &buffer), 0);
	// Port 0 exists on both boards. The value must land in the second board's register, and the
	// first board's must stay 0.
	EXPECT_EQ(*kh_switch_reg(second, 31, 26) & 0x7, 6);
	EXPECT_EQ(*kh_switch_reg(board, 31, 26), 0);
}

} // namespace
