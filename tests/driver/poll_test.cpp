// The interrupt handler and the poll: receive by switch tag, transmit
// reclaim, and the budget and re-poll rules.
#include "rings_harness.hpp"

namespace {

// Opens ports 1, 3 and 7 and leaves the others down, so a tag that names port 4 or 5 reaches a
// closed port.
class poll_test : public rings_test {
protected:
	void SetUp() override
	{
		rings_test::SetUp();
		for (int p : {1, 3, 7})
			ASSERT_EQ(open_port(p), 0);
		// The tests compare the whole log with an exact string, so what opening the ports logged
		// must be gone.
		kh_log_clear();
	}
};

struct receive_case {
	const char *name;
	bytes frame;
	unsigned int frame_len;	// 0: the frame's length plus the CRC
	const char *device;	// nullptr: not delivered
	bytes delivered;
	u16 protocol;
	const char *message;
};

class receive_test : public poll_test, public ::testing::WithParamInterface<receive_case> {};

// Cuts out bytes 12 to 15, the four tag bytes behind the two 6-byte addresses, so 64 bytes become
// 60. The frame must have at least 16 bytes, or the copies run past its end.
bytes without_tag(const bytes &frame)
{
	bytes out(frame.size() - 4);
	std::copy(frame.begin(), frame.begin() + 12, out.begin());
	std::copy(frame.begin() + 16, frame.end(), out.begin() + 12);
	return out;
}

// Works on its own copy of the frame. Byte 13 holds the port bits, so 81 08 00 05 becomes 81 00 00
// 05, and bytes 12 and 13 then read as protocol 0x8100.
bytes port_mask_cleared(bytes frame)
{
	frame[13] = 0;
	return frame;
}

// The second tag byte is a port mask: 0x06 has bits 1 and 2 set and the lower one decides, so it
// goes to port 1; 0x80 goes to port 7. With FF FF in the last two bytes the tag is removed before
// delivery, with 00 05 it stays in the frame.
const bytes port1_ends = tagged(0x00, 0x06, 0xFF, 0xFF);
const bytes port7_ends = tagged(0x00, 0x80, 0xFF, 0xFF);
const bytes vlan_kept = tagged(0x81, 0x08, 0x00, 0x05);
const bytes no_port = tagged(0x00, 0x00, 0xFF, 0xFF);
const bytes longest = tagged(0x00, 0x02, 0x00, 0x05, RX_BUF_SIZE);

TEST_P(receive_test, hands_the_frame_to_the_port_its_tag_names)
{
	const receive_case &c = GetParam();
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
	ASSERT_NE(priv->rx_slots[0].skb, nullptr);
	EXPECT_EQ(le_word(rx_desc(0).buffer1), priv->rx_slots[0].mapping);
	// 0x664 is 1636, the full buffer size, whatever the length of the frame just taken.
	EXPECT_EQ(le_word(rx_desc(0).length), 0x664u);
	EXPECT_EQ(priv->rx_head, 1u);
	// The poll ran out of frames, finished and unmasked the work bits again.
	EXPECT_EQ(board->dma.csr7, 0x1ABEBu);
}

// The length field counts the 4-byte CRC; the error message prints the length without it, so field
// 3 gives -1. At least 18 bytes must remain, a 14-byte header plus the tag: 21 leaves 17 and is
// refused, 22 passes. At the top, 1640 leaves 1636 and fits the buffer, while 1641 leaves 1637 and
// is refused.
INSTANTIATE_TEST_SUITE_P(
	frames, receive_test,
	::testing::Values(
		receive_case{"tag_06_is_port_1_and_goes", port1_ends, 0, "eth1",
			    without_tag(port1_ends), 0x0800, ""},
		receive_case{"tag_80_is_port_7", port7_ends, 0, "eth7",
			    without_tag(port7_ends), 0x0800, ""},
		receive_case{"other_bytes_keep_the_tag", vlan_kept, 0, "eth3",
			    port_mask_cleared(vlan_kept), 0x8100, ""},
		receive_case{"no_port_is_dropped", no_port, 0, nullptr, {}, 0,
			    "invalid icplus port -1 len: 64\n"},
		receive_case{"down_port_is_dropped_silently", tagged(0x00, 0x10, 0xFF, 0xFF),
			    0, nullptr, {}, 0, ""},
		receive_case{"length_field_3", port1_ends, 3, nullptr, {}, 0,
			    "switch0: rx error 00030300 -1\n"},
		receive_case{"length_field_4", port1_ends, 4, nullptr, {}, 0,
			    "switch0: rx error 00040300 0\n"},
		receive_case{"length_field_5", vlan_kept, 5, nullptr, {}, 0,
			    "switch0: rx error 00050300 1\n"},
		receive_case{"length_field_21", port1_ends, 21, nullptr, {}, 0,
			    "switch0: rx error 00150300 17\n"},
		receive_case{"length_field_22", port1_ends, 22, "eth1",
			    without_tag(bytes(port1_ends.begin(), port1_ends.begin() + 18)),
			    0x0800, ""},
		receive_case{"length_field_22_keeps_the_tag", vlan_kept, 22, "eth3",
			    port_mask_cleared(bytes(vlan_kept.begin(), vlan_kept.begin() + 18)),
			    0x8100, ""},
		receive_case{"length_field_1640", longest, 0, "eth1",
			    port_mask_cleared(longest), 0x0000, ""},
		receive_case{"length_field_1641", longest, 1641, nullptr, {}, 0,
			    "switch0: rx error 06690300 1637\n"}),
	[](const ::testing::TestParamInfo<receive_case> &info) { return info.param.name; });

// A frame received with an error, and each part of a frame longer than
// a buffer, stay with the board as its receive errors, without a message;
// the ring goes on with the next frame.
struct bad_frame_case {
	const char *name;
	u32 error_status;	// in word 0 of the frame's last descriptor
	size_t size;
	unsigned int descriptors;
};

class bad_frame_test : public poll_test, public ::testing::WithParamInterface<bad_frame_case> {};

TEST_P(bad_frame_test, is_dropped_and_counted_and_the_next_frame_arrives)
{
	const bad_frame_case &c = GetParam();
	board->dma.rx_error_status = c.error_status;
	ASSERT_EQ(inject(tagged(0x00, 0x02, 0xFF, 0xFF, c.size)), 0);
	// inject returns the index of the frame's first descriptor, so this also checks how many the
	// bad frame used: 2000 bytes need two buffers of 1636.
	ASSERT_EQ(inject(port7_ends), static_cast<int>(c.descriptors));
	run_interrupts();

	ASSERT_EQ(received.size(), 1u);
	EXPECT_EQ(received[0].device, "eth7");
	// Errors count per descriptor, so the frame split over two adds 2.
	EXPECT_EQ(main_dev->stats.rx_errors, c.descriptors);
	EXPECT_EQ(port(1)->stats.rx_packets, 0u);
	EXPECT_EQ(kh_log(), std::string());
	EXPECT_EQ(priv->rx_head, c.descriptors + 1);
	for (unsigned int i = 0; i <= c.descriptors; i++)
		EXPECT_EQ(le_word(rx_desc(i).status), 0x80000000u) << i;
}

INSTANTIATE_TEST_SUITE_P(
	frames, bad_frame_test,
	::testing::Values(bad_frame_case{"crc_error", 0x8002, 64, 1},
			  bad_frame_case{"late_collision", 0x8040, 64, 1},
			  bad_frame_case{"longer_than_a_buffer", 0, 2000, 2}),
	[](const ::testing::TestParamInfo<bad_frame_case> &info) { return info.param.name; });

// The first frame has 64 bytes, loses its tag and is delivered and counted as 60. The second has
// 100 bytes and is delivered with its tag, yet counts as 96: the byte counter does not depend on
// what happened to the tag.
TEST_F(poll_test, counts_the_frame_without_crc_and_tag_either_way)
{
	ASSERT_EQ(inject(port1_ends), 0);
	ASSERT_EQ(inject(tagged(0x81, 0x02, 0x00, 0x05, 100)), 1);
	run_interrupts();

	ASSERT_EQ(received.size(), 2u);
	EXPECT_EQ(received[0].frame.size(), 60u);
	EXPECT_EQ(received[1].frame.size(), 100u);
	EXPECT_EQ(port(1)->stats.rx_packets, 2u);
	EXPECT_EQ(port(1)->stats.rx_bytes, 60u + 96u);
}

TEST_F(poll_test, a_frame_for_a_down_port_does_not_disturb_the_next)
{
	ASSERT_EQ(inject(tagged(0x00, 0x20, 0xFF, 0xFF)), 0);
	ASSERT_EQ(inject(port7_ends), 1);
	run_interrupts();

	ASSERT_EQ(received.size(), 1u);
	EXPECT_EQ(received[0].device, "eth7");
	EXPECT_EQ(port(5)->stats.rx_packets, 0u);
	EXPECT_EQ(kh_log(), std::string());
}

TEST_F(poll_test, without_a_buffer_the_descriptor_stays_with_the_host)
{
	ASSERT_EQ(inject(port1_ends), 0);
	kh_fail(KH_ALLOC_SKB, 0, -ENOMEM);
	run_interrupts();
	// Status 0 lacks the top bit that gives a descriptor to the controller, so nothing is written
	// to a missing buffer.
	EXPECT_EQ(le_word(rx_desc(0).status), 0u);
	EXPECT_EQ(priv->rx_slots[0].skb, nullptr);

	ASSERT_EQ(inject(port7_ends), 1);
	run_interrupts();
	// Two frames in total: the first was delivered although its descriptor got no new buffer.
	ASSERT_EQ(received.size(), 2u);
	EXPECT_EQ(received[1].device, "eth7");
	EXPECT_EQ(le_word(rx_desc(1).status), 0x80000000u);
}

// Frames that carry their number, so that order and loss show.
bytes numbered(unsigned int n)
{
	bytes frame = tagged(0x00, 0x02, 0xFF, 0xFF);
	frame[20] = n >> 8;
	frame[21] = n;
	return frame;
}

unsigned int number_of(const received_frame &r)
{
	// The tag is gone: the number sits four bytes earlier.
	return r.frame.at(16) << 8 | r.frame.at(17);
}

// The controller does not skip a descriptor without a buffer: after a
// buffer that could not be allocated or mapped, the poll must wait for it
// there too, or it is one descriptor ahead of the controller for good.
struct failed_allocation_case {
	const char *name;
	kh_call call;
	int successful_allocations;	// since the test's start
	// True if the failure hits while open fills the ring, false if it hits a later refill.
	bool at_open;
};

// Built on rings_test, with no port open yet, because the failure must be armed before open fills
// the ring.
class failed_allocation_test : public rings_test,
			     public ::testing::WithParamInterface<failed_allocation_case> {};

TEST_P(failed_allocation_test, every_frame_of_two_laps_arrives_in_order)
{
	const failed_allocation_case &c = GetParam();
	kh_fail(c.call, c.successful_allocations, -ENOMEM);
	ASSERT_EQ(open_port(1), 0);
	// With 5 successes slot 5 stays empty. With RX_RING_SIZE successes open fills the whole ring;
	// the remainder is 0, and slot 0 still has its buffer until the first refill fails.
	EXPECT_EQ(priv->rx_slots[c.successful_allocations % RX_RING_SIZE].skb == nullptr,
		  c.at_open);

	// The first lap meets the slot without a buffer and the second returns to it. Each frame is
	// handled before the next is sent, so a poll that runs ahead fails at that very frame.
	for (unsigned int n = 0; n < 2 * RX_RING_SIZE + 5; n++) {
		SCOPED_TRACE("frame " + std::to_string(n));
		ASSERT_GE(inject(numbered(n)), 0);
		run_interrupts();
		ASSERT_EQ(received.size(), n + 1);
		ASSERT_EQ(number_of(received.back()), n);
	}
	EXPECT_EQ(board->dma.rx_dropped, 0);
	// Every descriptor holds a buffer again.
	EXPECT_EQ(kh_live().skbs, RX_RING_SIZE);
	EXPECT_EQ(kh_live().mappings, RX_RING_SIZE);
}

INSTANTIATE_TEST_SUITE_P(
	allocations, failed_allocation_test,
	::testing::Values(
		failed_allocation_case{"at_the_first_refill", KH_ALLOC_SKB, RX_RING_SIZE, false},
		failed_allocation_case{"at_open", KH_ALLOC_SKB, 5, true},
		failed_allocation_case{"mapping_at_the_first_refill", KH_DMA_MAP, RX_RING_SIZE,
				       false},
		failed_allocation_case{"mapping_at_open", KH_DMA_MAP, 5, true}),
	[](const ::testing::TestParamInfo<failed_allocation_case> &info) {
		return info.param.name;
	});

TEST_F(poll_test, a_full_budget_stays_scheduled_without_looking_further)
{
	for (int i = 0; i < 64; i++)
		ASSERT_EQ(inject(port1_ends), i);
	kh_irq_handler(board_irq)(board_irq, main_dev);
	// This is 0x1ABEB without 0x1C3: bits 0x1, 0x2, 0x40, 0x80 and 0x100 are left to the poll.
	ASSERT_EQ(board->dma.csr7, 0x1AA28u) << "work bits masked while polling";

	// The whole budget was used, so more frames may be waiting; the poll stays scheduled and
	// leaves the mask alone.
	EXPECT_EQ(priv->napi.poll(&priv->napi, 64), 64);
	EXPECT_TRUE(priv->napi.kh_scheduled);
	EXPECT_EQ(board->dma.csr7, 0x1AA28u);
	EXPECT_EQ(received.size(), 64u);

	// Nothing is left: the poll returns less than its budget, completes and unmasks.
	EXPECT_EQ(priv->napi.poll(&priv->napi, 64), 0);
	EXPECT_FALSE(priv->napi.kh_scheduled);
	EXPECT_EQ(board->dma.csr7, 0x1ABEBu);
}

TEST_F(poll_test, work_arriving_during_the_poll_means_poll_again)
{
	ASSERT_EQ(inject(port1_ends), 0);
	kh_irq_handler(board_irq)(board_irq, main_dev);
	board->dma.late_status = 0x40;	// comes in right after the acknowledgement

	// One frame was received, but the poll returns the full 64, which keeps it scheduled for the
	// late event.
	EXPECT_EQ(priv->napi.poll(&priv->napi, 64), 64);
	EXPECT_TRUE(priv->napi.kh_scheduled);
	EXPECT_EQ(board->dma.csr7, 0x1AA28u);
	EXPECT_EQ(received.size(), 1u);

	EXPECT_EQ(priv->napi.poll(&priv->napi, 64), 0);
	EXPECT_FALSE(priv->napi.kh_scheduled);
}

TEST_F(poll_test, small_budgets_take_the_ring_in_steps)
{
	for (int i = 0; i < 5; i++)
		ASSERT_EQ(inject(port1_ends), i);
	run_interrupts(2);
	EXPECT_EQ(received.size(), 5u);
	EXPECT_EQ(priv->rx_head, 5u);
}

TEST_F(poll_test, receives_across_the_end_of_the_ring)
{
	for (int i = 0; i < RX_RING_SIZE + 3; i++) {
		ASSERT_EQ(inject(port1_ends), i % RX_RING_SIZE);
		run_interrupts();
	}
	EXPECT_EQ(received.size(), RX_RING_SIZE + 3u);
	// The head counts on without wrapping; the slot is its remainder by the ring size.
	EXPECT_EQ(priv->rx_head, RX_RING_SIZE + 3u);
	EXPECT_EQ(board->dma.rx_dropped, 0);
}

struct interrupt_case {
	const char *name;
	u32 status;
	const char *message;
	bool schedules;
	unsigned long poll_demands;
};

class interrupt_test : public poll_test, public ::testing::WithParamInterface<interrupt_case> {};

TEST_P(interrupt_test, acknowledges_reports_and_hands_over_the_work)
{
	const interrupt_case &c = GetParam();
	board->dma.status = c.status;
	unsigned long demands = board->dma.poll_demands;

	EXPECT_EQ(kh_irq_handler(board_irq)(board_irq, main_dev), IRQ_HANDLED);

	EXPECT_EQ(board->dma.status & c.status, 0u) << "every bit read is acknowledged";
	EXPECT_EQ(kh_log(), std::string(c.message));
	EXPECT_EQ(priv->napi.kh_scheduled, c.schedules);
	EXPECT_EQ(board->dma.csr7, c.schedules ? 0x1AA28u : 0x1ABEBu);
	EXPECT_EQ(board->dma.poll_demands - demands, c.poll_demands);
	// The scheduled poll does not run in this test, so the flag is cleared by hand before the
	// teardown.
	priv->napi.kh_scheduled = 0;
}

// A system error carries its number from bit 23 on: 0x2000 with 5 << 23 logs 5. In the last case
// 0x128 is jabber 0x8, underflow 0x20 and receive stopped 0x100, reported in that order. The
// transmit stopped message shows CSR7 as 1aa28, so the work bits are masked before it is printed.
INSTANTIATE_TEST_SUITE_P(
	status, interrupt_test,
	::testing::Values(
		interrupt_case{"nothing", 0x0, "", false, 0},
		interrupt_case{"transmit_done", 0x1, "", true, 0},
		interrupt_case{"receive_unavailable", 0x80, "", true, 0},
		interrupt_case{"transmit_stopped", 0x2,
			      "switch0: tx stopped CSR5 660002, CSR6 20c2, CSR7 1aa28\n", true, 0},
		interrupt_case{"jabber", 0x8, "switch0: tx jabber\n", false, 0},
		interrupt_case{"underflow", 0x20, "switch0: tx underflow\n", false, 1},
		interrupt_case{"receive_stopped", 0x100, "switch0: rx died\n", true, 0},
		interrupt_case{"system_error", 0x2000 | 5u << 23, "switch0: system error 5\n",
			      false, 0},
		interrupt_case{"several", 0x2000 | 0x128 | 7u << 23,
			      "switch0: tx jabber\nswitch0: tx underflow\nswitch0: rx died\n"
			      "switch0: system error 7\n",
			      true, 1}),
	[](const ::testing::TestParamInfo<interrupt_case> &info) { return info.param.name; });

// Another device on the shared line interrupts while the board is
// stopped, its status showing the stopped processes.
TEST_F(poll_test, an_interrupt_on_a_stopped_board_is_not_the_boards)
{
	for (int p : {1, 3, 7})
		close_port(p);
	kh_log_clear();
	// Transmit stopped 0x2 and receive stopped 0x100, which a running board would report and hand
	// to the poll.
	board->dma.status = 0x102;

	// IRQ_NONE tells the kernel that the interrupt was not this board's; the status must then stay
	// unacknowledged.
	EXPECT_EQ(kh_irq_handler(board_irq)(board_irq, main_dev), IRQ_NONE);

	EXPECT_EQ(board->dma.csr7, 0u) << "interrupts stay off";
	EXPECT_FALSE(priv->napi.kh_scheduled);
	EXPECT_EQ(kh_log(), std::string());
	EXPECT_EQ(board->dma.status, 0x102u);
}

TEST_F(poll_test, underflow_raises_the_threshold_in_the_shadow_only)
{
	u32 mode = board->dma.csr6;
	// Each underflow adds 0x4000 up to 0xC000, then sets 0x200000, and after that nothing changes.
	// The 0xC0 put in below must survive each step.
	const std::vector<std::pair<u32, u32>> steps = {
		{0x00000000, 0x00004000}, {0x00004000, 0x00008000},
		{0x00008000, 0x0000C000}, {0x0000C000, 0x0020C000},
		{0x0020C000, 0x0020C000}};
	for (auto [before, after] : steps) {
		priv->csr6 = 0xC0 | before;
		board->dma.status = 0x20;
		kh_irq_handler(board_irq)(board_irq, main_dev);
		EXPECT_EQ(priv->csr6, 0xC0 | after) << std::hex << before;
	}
	EXPECT_EQ(board->dma.csr6, mode);
}

TEST_F(poll_test, an_interrupt_during_the_poll_finds_it_scheduled)
{
	ASSERT_EQ(inject(port1_ends), 0);
	kh_irq_handler(board_irq)(board_irq, main_dev);
	ASSERT_EQ(inject(port7_ends), 1);
	// The poll is already scheduled; this interrupt must neither unmask the work bits nor lose the
	// new frame.
	kh_irq_handler(board_irq)(board_irq, main_dev);
	EXPECT_EQ(board->dma.csr7, 0x1AA28u);
	run_interrupts();
	EXPECT_EQ(received.size(), 2u);
}

// From its interrupt on, a board in the middle of its probe receives: a
// user may open switch0 as soon as it is registered.  A frame for a port
// that is not made yet goes like one for a port that is down.
class probe_receive_test : public driver_test {
protected:
	static kh_board *probing;
	// Set while the hook works, so that steps inside its own open and receive do not enter it
	// again.
	static bool in_hook;

	// The user opens switch0 as soon as RTNL is free, and the switch
	// sends a frame for port 7 at every step.
	static void user_and_switch()
	{
		net_device *main = kh_netdev_by_name("switch0");
		// Until switch0 is registered and its interrupt requested there is nothing to open and
		// nobody to take a frame.
		if (in_hook || !main || !kh_irq_handler(board_irq))
			return;
		in_hook = true;
		// If the probe holds RTNL at this step, taking it here would deadlock, so the open waits
		// for a later step.
		if (!(main->flags & IFF_UP) && !kh_rtnl_held()) {
			rtnl_lock();
			dev_open(main, nullptr);
			rtnl_unlock();
		}
		const bytes frame = tagged(0x00, 0x80, 0xFF, 0xFF);
		kh_dma_receive(probing, frame.data(), frame.size(), 0);
		in_hook = false;
	}

	// The hooks go first, also after a failed assertion, so that the base teardown runs without
	// the user and the switch.
	void TearDown() override
	{
		kh_interleave(false, nullptr);
		kh_receive_hook = nullptr;
		driver_test::TearDown();
	}
};

kh_board *probe_receive_test::probing;
bool probe_receive_test::in_hook;

TEST_F(probe_receive_test, a_frame_for_a_port_not_made_yet_is_dropped)
{
	static int delivered;
	delivered = 0;
	kh_receive_hook = [](sk_buff *) { delivered++; };
	// Made by hand instead of with add_board, because the hook needs the board's pointer before
	// the probe begins.
	probing = kh_board_new(station_address{0x00, 0x1b, 0x21, 0x3c, 0x10, 0x20}.data(),
			       board_irq);
	boards.push_back(probing);
	kh_interleave(true, user_and_switch);
	kh_pci_add(probing);
	kh_interleave(false, nullptr);

	EXPECT_EQ(kh_pci_probe_result(&probing->pdev), 0);
	EXPECT_GT(probing->dma.rx_current, probing->dma.rx_base) << "frames came in";
	// Port 7 is not opened at any step, so its frames are dropped even once it is made.
	EXPECT_EQ(delivered, 0);
	EXPECT_EQ(kh_unhandled_irqs(), 0);
	EXPECT_EQ(lines_of(kh_log()).size(), 1u) << kh_log() << "only switch0's open";
}

} // namespace
