// The interrupt handler and the poll: receive by switch tag, transmit
// reclaim, and the budget and re-poll rules.
#include "rings_harness.hpp"

namespace {

class PollTest : public RingsTest {
protected:
	void SetUp() override
	{
		RingsTest::SetUp();
		for (int p : {1, 3, 7})
			ASSERT_EQ(open_port(p), 0);
		kh_log_clear();
	}
};

struct ReceiveCase {
	const char *name;
	Bytes frame;
	unsigned int frame_len;	// 0: the frame's length plus the CRC
	const char *device;	// nullptr: not delivered
	Bytes delivered;
	u16 protocol;
	const char *message;
};

class ReceiveTest : public PollTest, public ::testing::WithParamInterface<ReceiveCase> {};

Bytes without_tag(const Bytes &frame)
{
	Bytes out(frame.size() - 4);
	std::copy(frame.begin(), frame.begin() + 12, out.begin());
	std::copy(frame.begin() + 16, frame.end(), out.begin() + 12);
	return out;
}

Bytes port_mask_cleared(Bytes frame)
{
	frame[13] = 0;
	return frame;
}

const Bytes kPort1Ends = tagged(0x00, 0x06, 0xFF, 0xFF);
const Bytes kPort7Ends = tagged(0x00, 0x80, 0xFF, 0xFF);
const Bytes kVlanKept = tagged(0x81, 0x08, 0x00, 0x05);
const Bytes kNoPort = tagged(0x00, 0x00, 0xFF, 0xFF);
const Bytes kLongest = tagged(0x00, 0x02, 0x00, 0x05, RX_BUF_SIZE);

TEST_P(ReceiveTest, HandsTheFrameToThePortItsTagNames)
{
	const ReceiveCase &c = GetParam();
	ASSERT_EQ(inject(c.frame, c.frame_len), 0);
	run_interrupts();

	EXPECT_EQ(kh_log(), std::string(c.message));
	if (!c.device) {
		EXPECT_TRUE(received.empty());
	} else {
		ASSERT_EQ(received.size(), 1u);
		EXPECT_EQ(received[0].device, c.device);
		EXPECT_EQ(received[0].frame, c.delivered);
		EXPECT_EQ(received[0].protocol, c.protocol);
	}
	// The descriptor goes back to the controller with a fresh buffer.
	EXPECT_EQ(le_word(rx_desc(0).status), 0x80000000u);
	ASSERT_NE(priv_->rx_slots[0].skb, nullptr);
	EXPECT_EQ(le_word(rx_desc(0).buffer1), priv_->rx_slots[0].mapping);
	EXPECT_EQ(le_word(rx_desc(0).length), 0x664u);
	EXPECT_EQ(priv_->rx_head, 1u);
	EXPECT_EQ(board_->dma.csr7, 0x1ABEBu);
}

INSTANTIATE_TEST_SUITE_P(
	Frames, ReceiveTest,
	::testing::Values(
		ReceiveCase{"Tag06IsPort1AndGoes", kPort1Ends, 0, "eth1",
			    without_tag(kPort1Ends), 0x0800, ""},
		ReceiveCase{"Tag80IsPort7", kPort7Ends, 0, "eth7",
			    without_tag(kPort7Ends), 0x0800, ""},
		ReceiveCase{"OtherBytesKeepTheTag", kVlanKept, 0, "eth3",
			    port_mask_cleared(kVlanKept), 0x8100, ""},
		ReceiveCase{"NoPortIsDropped", kNoPort, 0, nullptr, {}, 0,
			    "invalid icplus port -1 len: 64\n"},
		ReceiveCase{"DownPortIsDroppedSilently", tagged(0x00, 0x10, 0xFF, 0xFF),
			    0, nullptr, {}, 0, ""},
		ReceiveCase{"LengthField3", kPort1Ends, 3, nullptr, {}, 0,
			    "switch0: rx error 00030300 -1\n"},
		ReceiveCase{"LengthField4", kPort1Ends, 4, nullptr, {}, 0,
			    "switch0: rx error 00040300 0\n"},
		ReceiveCase{"LengthField5", kVlanKept, 5, nullptr, {}, 0,
			    "switch0: rx error 00050300 1\n"},
		ReceiveCase{"LengthField21", kPort1Ends, 21, nullptr, {}, 0,
			    "switch0: rx error 00150300 17\n"},
		ReceiveCase{"LengthField22", kPort1Ends, 22, "eth1",
			    without_tag(Bytes(kPort1Ends.begin(), kPort1Ends.begin() + 18)),
			    0x0800, ""},
		ReceiveCase{"LengthField22KeepsTheTag", kVlanKept, 22, "eth3",
			    port_mask_cleared(Bytes(kVlanKept.begin(), kVlanKept.begin() + 18)),
			    0x8100, ""},
		ReceiveCase{"LengthField1640", kLongest, 0, "eth1",
			    port_mask_cleared(kLongest), 0x0000, ""},
		ReceiveCase{"LengthField1641", kLongest, 1641, nullptr, {}, 0,
			    "switch0: rx error 06690300 1637\n"}),
	[](const ::testing::TestParamInfo<ReceiveCase> &info) { return info.param.name; });

TEST_F(PollTest, CountsTheFrameWithoutCrcAndTagEitherWay)
{
	ASSERT_EQ(inject(kPort1Ends), 0);
	ASSERT_EQ(inject(tagged(0x81, 0x02, 0x00, 0x05, 100)), 1);
	run_interrupts();

	ASSERT_EQ(received.size(), 2u);
	EXPECT_EQ(received[0].frame.size(), 60u);
	EXPECT_EQ(received[1].frame.size(), 100u);
	EXPECT_EQ(port(1)->stats.rx_packets, 2u);
	EXPECT_EQ(port(1)->stats.rx_bytes, 60u + 96u);
}

TEST_F(PollTest, AFrameForADownPortDoesNotDisturbTheNext)
{
	ASSERT_EQ(inject(tagged(0x00, 0x20, 0xFF, 0xFF)), 0);
	ASSERT_EQ(inject(kPort7Ends), 1);
	run_interrupts();

	ASSERT_EQ(received.size(), 1u);
	EXPECT_EQ(received[0].device, "eth7");
	EXPECT_EQ(port(5)->stats.rx_packets, 0u);
	EXPECT_EQ(kh_log(), std::string());
}

TEST_F(PollTest, WithoutABufferTheDescriptorStaysWithTheHost)
{
	ASSERT_EQ(inject(kPort1Ends), 0);
	kh_fail(KH_ALLOC_SKB, 0, -ENOMEM);
	run_interrupts();
	EXPECT_EQ(le_word(rx_desc(0).status), 0u);
	EXPECT_EQ(priv_->rx_slots[0].skb, nullptr);

	ASSERT_EQ(inject(kPort7Ends), 1);
	run_interrupts();
	ASSERT_EQ(received.size(), 2u);
	EXPECT_EQ(received[1].device, "eth7");
	EXPECT_EQ(le_word(rx_desc(1).status), 0x80000000u);
}

// Frames that carry their number, so that order and loss show.
Bytes numbered(unsigned int n)
{
	Bytes frame = tagged(0x00, 0x02, 0xFF, 0xFF);
	frame[20] = n >> 8;
	frame[21] = n;
	return frame;
}

unsigned int number_of(const Received &r)
{
	// The tag is gone: the number sits four bytes earlier.
	return r.frame.at(16) << 8 | r.frame.at(17);
}

// The controller does not skip a descriptor without a buffer: after a
// failed allocation the poll must wait for it there too, or it is one
// descriptor ahead of the controller for good.
struct FailedAllocationCase {
	const char *name;
	int successful_allocations;	// since the test's start
	bool at_open;
};

class FailedAllocationTest : public RingsTest,
			     public ::testing::WithParamInterface<FailedAllocationCase> {};

TEST_P(FailedAllocationTest, EveryFrameOfTwoLapsArrivesInOrder)
{
	const FailedAllocationCase &c = GetParam();
	kh_fail(KH_ALLOC_SKB, c.successful_allocations, -ENOMEM);
	ASSERT_EQ(open_port(1), 0);
	EXPECT_EQ(priv_->rx_slots[c.successful_allocations % RX_RING_SIZE].skb == nullptr,
		  c.at_open);

	for (unsigned int n = 0; n < 2 * RX_RING_SIZE + 5; n++) {
		SCOPED_TRACE("frame " + std::to_string(n));
		ASSERT_GE(inject(numbered(n)), 0);
		run_interrupts();
		ASSERT_EQ(received.size(), n + 1);
		ASSERT_EQ(number_of(received.back()), n);
	}
	EXPECT_EQ(board_->dma.rx_dropped, 0);
	// Every descriptor holds a buffer again.
	EXPECT_EQ(kh_live().skbs, RX_RING_SIZE);
}

INSTANTIATE_TEST_SUITE_P(
	Allocations, FailedAllocationTest,
	::testing::Values(FailedAllocationCase{"AtTheFirstRefill", RX_RING_SIZE, false},
			  FailedAllocationCase{"AtOpen", 5, true}),
	[](const ::testing::TestParamInfo<FailedAllocationCase> &info) {
		return info.param.name;
	});

TEST_F(PollTest, AFullBudgetStaysScheduledWithoutLookingFurther)
{
	for (int i = 0; i < 64; i++)
		ASSERT_EQ(inject(kPort1Ends), i);
	kh_irq_handler(kIrq)(kIrq, main_);
	ASSERT_EQ(board_->dma.csr7, 0x1AA28u) << "work bits masked while polling";

	EXPECT_EQ(priv_->napi.poll(&priv_->napi, 64), 64);
	EXPECT_TRUE(priv_->napi.kh_scheduled);
	EXPECT_EQ(board_->dma.csr7, 0x1AA28u);
	EXPECT_EQ(received.size(), 64u);

	EXPECT_EQ(priv_->napi.poll(&priv_->napi, 64), 0);
	EXPECT_FALSE(priv_->napi.kh_scheduled);
	EXPECT_EQ(board_->dma.csr7, 0x1ABEBu);
}

TEST_F(PollTest, WorkArrivingDuringThePollMeansPollAgain)
{
	ASSERT_EQ(inject(kPort1Ends), 0);
	kh_irq_handler(kIrq)(kIrq, main_);
	board_->dma.late_status = 0x40;	// comes in right after the acknowledgement

	EXPECT_EQ(priv_->napi.poll(&priv_->napi, 64), 64);
	EXPECT_TRUE(priv_->napi.kh_scheduled);
	EXPECT_EQ(board_->dma.csr7, 0x1AA28u);
	EXPECT_EQ(received.size(), 1u);

	EXPECT_EQ(priv_->napi.poll(&priv_->napi, 64), 0);
	EXPECT_FALSE(priv_->napi.kh_scheduled);
}

TEST_F(PollTest, SmallBudgetsTakeTheRingInSteps)
{
	for (int i = 0; i < 5; i++)
		ASSERT_EQ(inject(kPort1Ends), i);
	run_interrupts(2);
	EXPECT_EQ(received.size(), 5u);
	EXPECT_EQ(priv_->rx_head, 5u);
}

TEST_F(PollTest, ReceivesAcrossTheEndOfTheRing)
{
	for (int i = 0; i < RX_RING_SIZE + 3; i++) {
		ASSERT_EQ(inject(kPort1Ends), i % RX_RING_SIZE);
		run_interrupts();
	}
	EXPECT_EQ(received.size(), RX_RING_SIZE + 3u);
	EXPECT_EQ(priv_->rx_head, RX_RING_SIZE + 3u);
	EXPECT_EQ(board_->dma.rx_dropped, 0);
}

struct InterruptCase {
	const char *name;
	u32 status;
	const char *message;
	bool schedules;
	unsigned long poll_demands;
};

class InterruptTest : public PollTest, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(InterruptTest, AcknowledgesReportsAndHandsOverTheWork)
{
	const InterruptCase &c = GetParam();
	board_->dma.status = c.status;
	unsigned long demands = board_->dma.poll_demands;

	EXPECT_EQ(kh_irq_handler(kIrq)(kIrq, main_), IRQ_HANDLED);

	EXPECT_EQ(board_->dma.status & c.status, 0u) << "every bit read is acknowledged";
	EXPECT_EQ(kh_log(), std::string(c.message));
	EXPECT_EQ(priv_->napi.kh_scheduled, c.schedules);
	EXPECT_EQ(board_->dma.csr7, c.schedules ? 0x1AA28u : 0x1ABEBu);
	EXPECT_EQ(board_->dma.poll_demands - demands, c.poll_demands);
	priv_->napi.kh_scheduled = 0;
}

INSTANTIATE_TEST_SUITE_P(
	Status, InterruptTest,
	::testing::Values(
		InterruptCase{"Nothing", 0x0, "", false, 0},
		InterruptCase{"TransmitDone", 0x1, "", true, 0},
		InterruptCase{"ReceiveUnavailable", 0x80, "", true, 0},
		InterruptCase{"TransmitStopped", 0x2,
			      "switch0: tx stopped CSR5 660002, CSR6 20c2, CSR7 1aa28\n", true, 0},
		InterruptCase{"Jabber", 0x8, "switch0: tx jabber\n", false, 0},
		InterruptCase{"Underflow", 0x20, "switch0: tx underflow\n", false, 1},
		InterruptCase{"ReceiveStopped", 0x100, "switch0: rx died\n", true, 0},
		InterruptCase{"SystemError", 0x2000 | 5u << 23, "switch0: system error 5\n",
			      false, 0},
		InterruptCase{"Several", 0x2000 | 0x128 | 7u << 23,
			      "switch0: tx jabber\nswitch0: tx underflow\nswitch0: rx died\n"
			      "switch0: system error 7\n",
			      true, 1}),
	[](const ::testing::TestParamInfo<InterruptCase> &info) { return info.param.name; });

// Another device on the shared line interrupts while the board is
// stopped, its status showing the stopped processes.
TEST_F(PollTest, AnInterruptOnAStoppedBoardIsNotTheBoards)
{
	for (int p : {1, 3, 7})
		close_port(p);
	kh_log_clear();
	board_->dma.status = 0x102;

	EXPECT_EQ(kh_irq_handler(kIrq)(kIrq, main_), IRQ_NONE);

	EXPECT_EQ(board_->dma.csr7, 0u) << "interrupts stay off";
	EXPECT_FALSE(priv_->napi.kh_scheduled);
	EXPECT_EQ(kh_log(), std::string());
	EXPECT_EQ(board_->dma.status, 0x102u);
}

TEST_F(PollTest, UnderflowRaisesTheThresholdInTheShadowOnly)
{
	u32 mode = board_->dma.csr6;
	const std::vector<std::pair<u32, u32>> steps = {
		{0x00000000, 0x00004000}, {0x00004000, 0x00008000},
		{0x00008000, 0x0000C000}, {0x0000C000, 0x0020C000},
		{0x0020C000, 0x0020C000}};
	for (auto [before, after] : steps) {
		priv_->csr6 = 0xC0 | before;
		board_->dma.status = 0x20;
		kh_irq_handler(kIrq)(kIrq, main_);
		EXPECT_EQ(priv_->csr6, 0xC0 | after) << std::hex << before;
	}
	EXPECT_EQ(board_->dma.csr6, mode);
}

TEST_F(PollTest, AnInterruptDuringThePollFindsItScheduled)
{
	ASSERT_EQ(inject(kPort1Ends), 0);
	kh_irq_handler(kIrq)(kIrq, main_);
	ASSERT_EQ(inject(kPort7Ends), 1);
	kh_irq_handler(kIrq)(kIrq, main_);
	EXPECT_EQ(board_->dma.csr7, 0x1AA28u);
	run_interrupts();
	EXPECT_EQ(received.size(), 2u);
}

} // namespace
