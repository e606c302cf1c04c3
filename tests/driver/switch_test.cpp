// Switch fields, port enables, isolation groups and the private ioctls.
#include "harness.hpp"

#include <linux/mii.h>
#include <linux/sockios.h>

namespace {

constexpr int kControl = 13;

class SwitchTest : public BoardTest {
protected:
	void SetUp() override
	{
		BoardTest::SetUp();
		// The defaults that an open writes, with marks in the bits that
		// every rewrite must keep.
		for (int q = 0; q < VELMO_PORTS; q++)
			fwd(q) = 0x0100 | (q + 1) << 12;
		ctrl() = 0;
		kh_log_clear();
	}

	u16 &fwd(int q) { return *kh_switch_reg(board_, 31, q); }
	u16 &ctrl() { return *kh_switch_reg(board_, 31, kControl); }

	// Registers of bank 31 written since the frames were cleared.
	std::vector<int> written()
	{
		std::vector<int> regs;
		for (int i = 0; i < board_->frame_count; i++)
			if (board_->frames[i].op == KH_MDIO_WRITE && board_->frames[i].phy == 31)
				regs.push_back(board_->frames[i].reg);
		return regs;
	}
};

struct Move {
	int port;
	int group;
};

struct IsolationCase {
	const char *name;
	std::vector<Move> before;	// moves that set the scene
	Move move;
	std::array<u16, 8> forwarding;	// bits 8:0 of 31/0-7 afterwards
	u16 control;			// bits 7:0 of 31/13
	std::array<u32, 3> members;
	std::vector<int> rewritten;	// bank 31 registers the move wrote
	const char *message;
};

class IsolationTest : public SwitchTest, public ::testing::WithParamInterface<IsolationCase> {};

TEST_P(IsolationTest, ForwardingMasksFollowTheGroups)
{
	const IsolationCase &c = GetParam();
	for (const Move &m : c.before)
		ASSERT_EQ(icplus_set_isolation(port(m.port), m.group), 0);
	kh_mdio_frames_clear(board_);
	kh_log_clear();

	ASSERT_EQ(icplus_set_isolation(port(c.move.port), c.move.group), 0);

	for (int q = 0; q < VELMO_PORTS; q++) {
		EXPECT_EQ(fwd(q) & 0x1ff, c.forwarding[q]) << "port " << q;
		EXPECT_EQ(fwd(q) >> 12, q + 1) << "kept bits of port " << q;
	}
	EXPECT_EQ(ctrl() & 0xff, c.control);
	for (int g = 0; g < VELMO_GROUPS; g++)
		EXPECT_EQ(priv_->group_members[g], c.members[g]) << "group " << g;
	EXPECT_EQ(written(), c.rewritten);
	EXPECT_STREQ(kh_log(), c.message);
	EXPECT_EQ(port(c.move.port)->isolation, c.move.group);
	EXPECT_EQ(port(c.move.port)->isolation_cfg, c.move.group);
}

INSTANTIATE_TEST_SUITE_P(
	Moves, IsolationTest,
	::testing::Values(
		IsolationCase{"FirstJoin", {}, {4, 1},
			      {0x100, 0x100, 0x100, 0x100, 0x110, 0x100, 0x100, 0x100},
			      0x10, {0, 0x10, 0}, {4, kControl},
			      "eth4: set isolation from 0 to 1\n"},
		IsolationCase{"LeaveToGroupZero", {{1, 1}, {2, 1}}, {1, 0},
			      {0x100, 0x100, 0x104, 0x100, 0x100, 0x100, 0x100, 0x100},
			      0x00, {0, 0x004, 0}, {1, 2, kControl},
			      "eth1: set isolation from 1 to 0\n"},
		IsolationCase{"JoinOtherGroupLeavesFirstAlone", {{1, 1}, {2, 1}}, {3, 2},
			      {0x100, 0x106, 0x106, 0x108, 0x100, 0x100, 0x100, 0x100},
			      0x08, {0, 0x006, 0x008}, {3, kControl},
			      "eth3: set isolation from 0 to 2\n"},
		IsolationCase{"MoveBetweenGroups", {{1, 1}, {2, 1}, {3, 1}, {6, 2}}, {2, 2},
			      {0x100, 0x10A, 0x144, 0x10A, 0x100, 0x100, 0x144, 0x100},
			      0x44, {0, 0x00A, 0x044}, {1, 2, 3, 6, kControl},
			      "eth2: set isolation from 1 to 2\n"},
		IsolationCase{"SameGroupAgainRewritesIt", {{0, 2}, {7, 2}}, {7, 2},
			      {0x181, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100, 0x181},
			      0x81, {0, 0, 0x081}, {0, 7, kControl},
			      "eth7: set isolation from 2 to 2\n"},
		IsolationCase{"ZeroToZeroWritesNoForwarding", {}, {0, 0},
			      {0x100, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100},
			      0x00, {0, 0, 0}, {kControl},
			      "eth0: set isolation from 0 to 0\n"},
		IsolationCase{"LastMemberLeaves", {{5, 1}}, {5, 0},
			      {0x100, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100},
			      0x00, {0, 0, 0}, {5, kControl},
			      "eth5: set isolation from 1 to 0\n"}),
	[](const ::testing::TestParamInfo<IsolationCase> &info) { return info.param.name; });

TEST_F(SwitchTest, GroupAboveTwoIsRefused)
{
	ASSERT_EQ(icplus_set_isolation(port(2), 1), 0);
	kh_mdio_frames_clear(board_);
	kh_log_clear();
	for (int group : {3, -1, 0x7fffffff, static_cast<int>(0x80000000u)}) {
		EXPECT_EQ(icplus_set_isolation(port(2), group), -EINVAL) << group;
		EXPECT_EQ(port(2)->isolation, 1);
		EXPECT_EQ(port(2)->isolation_cfg, 1);
	}
	EXPECT_EQ(priv_->group_members[1], 0x4u);
	EXPECT_EQ(board_->frame_count, 0);
	EXPECT_STREQ(kh_log(), "");
}

TEST_F(SwitchTest, PortEnableTouchesOnlyItsBit)
{
	ctrl() = 0x0A5C;
	icplus_port_enable(port(5), 1);
	EXPECT_EQ(ctrl(), 0x2A5C);
	icplus_port_enable(port(1), 1);
	EXPECT_EQ(ctrl(), 0x2A5C);
	icplus_port_enable(port(1), 0);
	EXPECT_EQ(ctrl(), 0x285C);
	icplus_port_enable(port(5), 0);
	EXPECT_EQ(ctrl(), 0x085C);
	EXPECT_EQ(written(), std::vector<int>({kControl, kControl, kControl, kControl}));
}

struct FieldCase {
	int port;
	bool high;
	u32 value;
	u16 before;
	int reg;
	u16 after;
};

class FieldTest : public SwitchTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(FieldTest, WritesThePortsLaneOnly)
{
	const FieldCase &c = GetParam();
	for (int r = 26; r <= 29; r++)
		*kh_switch_reg(board_, 31, r) = c.before;
	kh_mdio_frames_clear(board_);

	if (c.high)
		icplus_set_cfg_hi(port(c.port), c.value);
	else
		icplus_set_cfg_lo(port(c.port), c.value);

	for (int r = 26; r <= 29; r++)
		EXPECT_EQ(*kh_switch_reg(board_, 31, r), r == c.reg ? c.after : c.before)
			<< "register " << r;
	EXPECT_EQ(written(), std::vector<int>({c.reg}));
	// The writers do not store the value.
	EXPECT_EQ(port(c.port)->cfg_hi, 0u);
	EXPECT_EQ(port(c.port)->cfg_lo, 0u);
}

INSTANTIATE_TEST_SUITE_P(
	Lanes, FieldTest,
	::testing::Values(FieldCase{5, true, 9, 0x0000, 28, 0x1000},
			  FieldCase{5, true, 9, 0xFFFF, 28, 0x9FFF},
			  FieldCase{0, false, 3, 0x0000, 26, 0x0003},
			  FieldCase{0, false, 2, 0xFFFF, 26, 0xFFFA},
			  FieldCase{1, false, 7, 0x0000, 26, 0x0700},
			  FieldCase{2, true, 5, 0x0000, 27, 0x0050},
			  FieldCase{6, true, 0, 0xFFFF, 29, 0xFF8F},
			  FieldCase{7, false, 0xFFFFFFF8, 0xFFFF, 29, 0xF8FF}));

// The private ioctl buffer: a value, then a word that comes back unchanged.
struct Buffer {
	u32 value;
	u32 echo;
};
constexpr u32 kEcho = 0xCAFEF00D;

int private_ioctl(net_device *dev, int command, Buffer *buffer)
{
	ifreq ifr{};
	ifr.ifr_data = buffer;
	return kh_dev_ioctl(dev, SIOCDEVPRIVATE + command, &ifr);
}

enum class Device { Main, Port5 };

struct IoctlCase {
	const char *name;
	Device device;
	int command;
	u32 value;
	bool capable;
	kh_call failing;		// KH_CALL_KINDS: no copy fails
	int result;
	bool copied_in;
	bool copied_back;
	u32 value_after;		// in the buffer (kBoardIndex: the board's)
	int isolation;			// of port 5 afterwards
	u32 cfg_hi;
	u32 cfg_lo;
	u16 lane;			// 31/28 afterwards (port 5 is its upper byte)
};
constexpr u32 kBoardIndex = 0xB0A4D;

class IoctlTest : public SwitchTest, public ::testing::WithParamInterface<IoctlCase> {};

TEST_P(IoctlTest, FollowsTheTable)
{
	const IoctlCase &c = GetParam();
	net_device *dev = c.device == Device::Main ? priv_->dev : port(5)->dev;
	kh_set_capable(c.capable);
	if (c.failing != KH_CALL_KINDS)
		kh_fail(c.failing, 0, 0);
	Buffer buffer = {c.value, kEcho};
	int copies_in = kh_calls(KH_COPY_FROM_USER);
	int copies_back = kh_calls(KH_COPY_TO_USER);

	EXPECT_EQ(private_ioctl(dev, c.command, &buffer), c.result);

	EXPECT_EQ(kh_calls(KH_COPY_FROM_USER) - copies_in, c.copied_in ? 1 : 0);
	EXPECT_EQ(kh_calls(KH_COPY_TO_USER) - copies_back, c.copied_back ? 1 : 0);
	u32 expected = c.value_after == kBoardIndex ? priv_->board_index : c.value_after;
	EXPECT_EQ(buffer.value, expected);
	EXPECT_EQ(buffer.echo, kEcho);
	EXPECT_EQ(port(5)->isolation, c.isolation);
	EXPECT_EQ(port(5)->cfg_hi, c.cfg_hi);
	EXPECT_EQ(port(5)->cfg_lo, c.cfg_lo);
	EXPECT_EQ(*kh_switch_reg(board_, 31, 28), c.lane);
}

constexpr kh_call kNone = KH_CALL_KINDS;
constexpr kh_call kIn = KH_COPY_FROM_USER;
constexpr kh_call kBack = KH_COPY_TO_USER;

INSTANTIATE_TEST_SUITE_P(
	Commands, IoctlTest,
	::testing::Values(
		IoctlCase{"PortVersion", Device::Port5, 0, 77, true, kNone, 0, true, true, 2, 0, 0, 0, 0},
		IoctlCase{"PortVersionWithoutRights", Device::Port5, 0, 77, false, kNone, 0, true, true, 2, 0, 0, 0, 0},
		IoctlCase{"PortBoard", Device::Port5, 1, 77, false, kNone, 0, true, true, kBoardIndex, 0, 0, 0, 0},
		IoctlCase{"PortCfgHi", Device::Port5, 2, 9, true, kNone, 0, true, true, 9, 0, 9, 0, 0x1000},
		IoctlCase{"PortCfgLo", Device::Port5, 3, 0x0E, true, kNone, 0, true, true, 0x0E, 0, 0, 0x0E, 0x0600},
		IoctlCase{"PortIsolation", Device::Port5, 4, 2, true, kNone, 0, true, false, 2, 2, 0, 0, 0},
		IoctlCase{"PortIsolationTooHigh", Device::Port5, 4, 3, true, kNone, -EINVAL, true, false, 3, 0, 0, 0, 0},
		IoctlCase{"PortCfgHiWithoutRights", Device::Port5, 2, 9, false, kNone, -EPERM, false, false, 9, 0, 0, 0, 0},
		IoctlCase{"PortCfgLoWithoutRights", Device::Port5, 3, 1, false, kNone, -EPERM, false, false, 1, 0, 0, 0, 0},
		IoctlCase{"PortIsolationWithoutRights", Device::Port5, 4, 1, false, kNone, -EPERM, false, false, 1, 0, 0, 0, 0},
		IoctlCase{"PortUnused5", Device::Port5, 5, 1, true, kNone, -EINVAL, false, false, 1, 0, 0, 0, 0},
		IoctlCase{"PortUnused14", Device::Port5, 14, 1, true, kNone, -EINVAL, false, false, 1, 0, 0, 0, 0},
		IoctlCase{"PortFailedCopyIn", Device::Port5, 2, 9, true, kIn, -EINVAL, true, false, 9, 0, 0, 0, 0},
		IoctlCase{"PortFailedCopyBackKeepsTheChange", Device::Port5, 2, 9, true, kBack, -EINVAL, true, true, 9, 0, 9, 0, 0x1000},
		IoctlCase{"PortVersionFailedCopyBack", Device::Port5, 0, 77, true, kBack, -EINVAL, true, true, 77, 0, 0, 0, 0},
		IoctlCase{"MainVersion", Device::Main, 0, 77, false, kNone, 0, true, true, 2, 0, 0, 0, 0},
		IoctlCase{"MainBoard", Device::Main, 1, 77, true, kNone, 0, true, true, kBoardIndex, 0, 0, 0, 0},
		IoctlCase{"MainCfgHi", Device::Main, 2, 9, true, kNone, -EINVAL, false, false, 9, 0, 0, 0, 0},
		IoctlCase{"MainIsolation", Device::Main, 4, 1, true, kNone, -EINVAL, false, false, 1, 0, 0, 0, 0},
		IoctlCase{"MainUnused14", Device::Main, 14, 1, true, kNone, -EINVAL, false, false, 1, 0, 0, 0, 0},
		IoctlCase{"MainLast", Device::Main, 15, 1, true, kNone, -EINVAL, false, false, 1, 0, 0, 0, 0},
		IoctlCase{"MainFailedCopyIn", Device::Main, 1, 77, true, kIn, -EINVAL, true, false, 77, 0, 0, 0, 0},
		IoctlCase{"MainFailedCopyBack", Device::Main, 0, 77, true, kBack, -EINVAL, true, true, 77, 0, 0, 0, 0}),
	[](const ::testing::TestParamInfo<IoctlCase> &info) { return info.param.name; });

TEST_F(SwitchTest, LastPrivateCommandOfAPortGoesToTheMiiLibrary)
{
	Buffer buffer = {1, kEcho};
	EXPECT_EQ(private_ioctl(port(5)->dev, 15, &buffer), -EOPNOTSUPP);
	EXPECT_EQ(board_->frame_count, 0);
	EXPECT_EQ(kh_calls(KH_COPY_FROM_USER), 0);
}

TEST_F(SwitchTest, MainDeviceHasNoMiiIoctls)
{
	ifreq ifr{};
	mii_ioctl_data *mii = reinterpret_cast<mii_ioctl_data *>(&ifr.ifr_ifru);
	mii->phy_id = 31;
	mii->reg_num = 13;
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 15, 0)
	// Newer kernels refuse MII requests for a device without ndo_eth_ioctl.
	int refused = -EOPNOTSUPP;
#else
	int refused = -EINVAL;
#endif
	EXPECT_EQ(kh_dev_ioctl(priv_->dev, SIOCGMIIREG, &ifr), refused);
	EXPECT_EQ(board_->frame_count, 0);
}

TEST_F(SwitchTest, IsolationIoctlReturnsTheGroupResultAndPrints)
{
	Buffer buffer = {1, kEcho};
	ASSERT_EQ(private_ioctl(port(3)->dev, 4, &buffer), 0);
	buffer = {1, kEcho};
	ASSERT_EQ(private_ioctl(port(6)->dev, 4, &buffer), 0);
	EXPECT_EQ(fwd(3) & 0x1ff, 0x148);
	EXPECT_EQ(fwd(6) & 0x1ff, 0x148);
	EXPECT_EQ(priv_->group_members[1], 0x48u);
	EXPECT_STREQ(kh_log(), "eth3: set isolation from 0 to 1\n"
			       "eth6: set isolation from 0 to 1\n");
}

TEST_F(SwitchTest, IoctlsWorkOnEveryBoard)
{
	kh_board *second = add_board();
	Buffer buffer = {0, kEcho};
	ASSERT_EQ(private_ioctl(port_of(second, 0)->dev, 1, &buffer), 0);
	EXPECT_EQ(buffer.value, priv_of(second)->board_index);
	EXPECT_EQ(buffer.value, priv_->board_index + 1);

	buffer = {6, kEcho};
	ASSERT_EQ(private_ioctl(port_of(second, 0)->dev, 3, &buffer), 0);
	EXPECT_EQ(*kh_switch_reg(second, 31, 26) & 0x7, 6);
	EXPECT_EQ(*kh_switch_reg(board_, 31, 26), 0);
}

} // namespace
