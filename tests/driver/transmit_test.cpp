// The port devices: switch-tagged transmit and its reclaim, the queue
// thresholds, the ring that is never overrun, open and stop, the
// watchdog, and the address and MTU operations.
#include "rings_harness.hpp"

#include <linux/sockios.h>

#include <sys/socket.h>

#include <algorithm>

namespace {

// Drives the port devices' operations against the harness's board and compares wire data,
// counters, descriptors and log with exact expected values. A transmit call fills descriptors in
// one ring that the ports share, moves tx_head and raises the port's tx_pending. The board sends
// at once, or, while tx_hold is set, when kh_dma_tx_release lets a number of descriptors go. The
// buffers come back when run_interrupts reclaims them, so a test that holds frames must release
// first and run the interrupts second. Tests on transmit_test start with ports 1 and 3 open, those
// on port_test with the opening left to the test.
const bytes test_frame = frame_of({0x08, 0x00, 0x45});	// 60 bytes

class transmit_test : public rings_test {
protected:
	void SetUp() override
	{
		rings_test::SetUp();
		for (int p : {1, 3})
			ASSERT_EQ(open_port(p), 0);
		// Opening the ports leaves traces of its own, so the sent frames and the log are emptied
		// last; tests can then compare both as a whole.
		kh_dma_sent_clear(board);
		kh_log_clear();
	}

	// What the wire carries for a frame with a tag after its addresses.
	static bytes on_the_wire(const bytes &frame, bytes tag)
	{
		// Both address fields are copied without a length check, so the frame must have at least
		// 12 bytes. A 60-byte frame with a 4-byte tag gives 64 bytes, the tag at offsets 12 to 15.
		bytes out(frame.size() + tag.size());
		auto tag_at = std::copy(frame.begin(), frame.begin() + 12, out.begin());
		std::copy(frame.begin() + 12, frame.end(),
			  std::copy(tag.begin(), tag.end(), tag_at));
		return out;
	}

	// The two masks share no bit and neither is zero, so a frame from port 1 becomes two copies,
	// tagged 0x05 first and 0x0A second. Clearing one mask afterwards makes the port send a single
	// copy.
	void group_port1_with_links()
	{
		ASSERT_EQ(icplus_set_isolation(port(1), 1), 0);
		priv->link10_mask = 0x05;
		priv->link100_mask = 0x0A;
	}
};

TEST_F(transmit_test, an_isolated_port_sends_out_of_its_own_switch_port)
{
	EXPECT_EQ(send(3, test_frame), NETDEV_TX_OK);

	// The second tag byte is the mask of destination ports, here 1 << 3 = 0x08, and the last byte
	// is the sending port's number, 3.
	EXPECT_EQ(sent(), std::vector<bytes>{on_the_wire(test_frame, {0x81, 0x08, 0x00, 0x03})});
	EXPECT_EQ(port(3)->tx_pending, 1);
	EXPECT_EQ(priv->tx_head, 1u);
	EXPECT_EQ(board->dma.poll_demands, 1u);
}

TEST_F(transmit_test, a_grouped_port_sends_one_copy_per_speed_class)
{
	group_port1_with_links();
	// Without the hold both copies could complete together, and the state between the two
	// completions could not be seen.
	board->dma.tx_hold = 1;
	sk_buff *skb = skb_of(1, test_frame);

	EXPECT_EQ(port_dev(1)->netdev_ops->ndo_start_xmit(skb, port_dev(1)), NETDEV_TX_OK);
	// Both copies share one buffer, which therefore carries one reference for each descriptor that
	// points to it.
	EXPECT_EQ(skb->kh_users, 2);
	EXPECT_EQ(port(1)->tx_pending, 2);

	// One completion releases one reference, the second the buffer.
	kh_dma_tx_release(board, 1);
	run_interrupts();
	// The receive ring keeps RX_RING_SIZE buffers of its own; subtracting them leaves the ones
	// that belong to transmit.
	EXPECT_EQ(kh_live().skbs - RX_RING_SIZE, 1);
	EXPECT_EQ(skb->kh_users, 1);
	EXPECT_EQ(port(1)->stats.tx_packets, 1u);
	kh_dma_tx_release(board, 1);
	run_interrupts();
	EXPECT_EQ(kh_live().skbs - RX_RING_SIZE, 0);

	EXPECT_EQ(sent(), (std::vector<bytes>{on_the_wire(test_frame, {0x81, 0x05, 0x00, 0x01}),
					      on_the_wire(test_frame, {0x81, 0x0A, 0x00, 0x01})}));
	EXPECT_EQ(port(1)->stats.tx_packets, 2u);
	// Each copy counts as a packet with the length of the untagged frame: 2 * 60 = 120, without
	// the 4 tag bytes.
	EXPECT_EQ(port(1)->stats.tx_bytes, 120u);
	EXPECT_EQ(port(1)->tx_pending, 0);
}

TEST_F(transmit_test, a_grouped_port_with_one_linked_class_sends_once)
{
	ASSERT_EQ(icplus_set_isolation(port(3), 2), 0);
	priv->link100_mask = 0x88;
	sk_buff *skb = skb_of(3, test_frame);
	ASSERT_EQ(port_dev(3)->netdev_ops->ndo_start_xmit(skb, port_dev(3)), NETDEV_TX_OK);
	EXPECT_EQ(sent(), std::vector<bytes>{on_the_wire(test_frame, {0x81, 0x88, 0x00, 0x03})});
	EXPECT_EQ(port(3)->tx_pending, 1);
}

TEST_F(transmit_test, a_grouped_port_without_linked_ports_drops_silently)
{
	// Joining the group logs a line, and neither link mask is set here, so there is no speed class
	// to send a copy to. The log is cleared afterwards to show that the drop itself prints
	// nothing.
	ASSERT_EQ(icplus_set_isolation(port(1), 1), 0);
	kh_log_clear();
	EXPECT_EQ(send(1, test_frame), NETDEV_TX_OK);

	EXPECT_TRUE(sent().empty());
	EXPECT_EQ(port(1)->tx_pending, 0);
	EXPECT_EQ(port(1)->stats.tx_dropped, 0u);
	EXPECT_EQ(priv->tx_head, 0u);
	EXPECT_EQ(kh_live().skbs, RX_RING_SIZE);
	EXPECT_EQ(kh_log(), std::string());
}

struct descriptor_case {
	unsigned int index;
	size_t length;
	// The length word holds the first buffer's size in its low 11 bits and the second's from bit
	// 11 up. For 60 bytes that is 16 and 60 - 12 = 48: 48 << 11 = 0x18000, plus 0x10 gives
	// 0x18010. For 1540 bytes, 1528 << 11 = 0x2FC000. Index 255, the last of the ring, has
	// 0x02000000 in addition.
	u32 control;
};

class descriptor_test : public transmit_test, public ::testing::WithParamInterface<descriptor_case> {};

TEST_P(descriptor_test, hands_the_tag_and_the_frame_after_its_addresses)
{
	const descriptor_case &c = GetParam();
	// Held back, the descriptor keeps bit 31 of its status and its slot keeps the buffer, so both
	// can be inspected after the call.
	board->dma.tx_hold = 1;
	// Equal head and tail mean an empty ring; moving both makes the next frame use the chosen
	// descriptor.
	priv->tx_head = priv->tx_tail = c.index;
	sk_buff *skb = skb_of(3, frame_of({0x08, 0x00}, c.length));
	ASSERT_EQ(port_dev(3)->netdev_ops->ndo_start_xmit(skb, port_dev(3)), NETDEV_TX_OK);

	velmo_desc &d = tx_desc(c.index);
	EXPECT_EQ(le_word(d.status), 0x80000000u);
	EXPECT_EQ(le_word(d.length), c.control);
	EXPECT_EQ(le_word(d.buffer1), priv->tag_hdrs_dma + 16 * c.index);
	EXPECT_EQ(le_word(d.buffer2), priv->tx_slots[c.index].mapping + 12);
	// The second buffer lies 12 bytes into the mapping of the frame's own data: the frame is not
	// copied, and its addresses are skipped because the tag header already carries them.
	EXPECT_EQ(kh_bus_to_cpu(le_word(d.buffer2) - 12, c.length), skb->data);
	EXPECT_EQ(priv->tx_slots[c.index].skb, skb);
	const u8 *tag = reinterpret_cast<const u8 *>(&priv->tag_hdrs[c.index]);
	// The 16 bytes are the two addresses, 12 bytes, followed by the 4-byte tag.
	EXPECT_EQ(bytes(tag, tag + 16), bytes({0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x02,
					       0x11, 0x22, 0x33, 0x44, 0x55, 0x81, 0x08,
					       0x00, 0x03}));
}

// The length 1540 is the largest MTU the port accepts, 1526, plus the 14-byte Ethernet header.
INSTANTIATE_TEST_SUITE_P(frames, descriptor_test,
			 ::testing::Values(descriptor_case{5, 60, 0xE0018010},
					   descriptor_case{255, 60, 0xE2018010},
					   descriptor_case{0, 1540, 0xE02FC010}));

TEST_F(transmit_test, sends_across_the_end_of_the_ring)
{
	for (int i = 0; i < TX_RING_SIZE + 2; i++) {
		ASSERT_EQ(send(3, test_frame), NETDEV_TX_OK);
		// Reclaiming after every frame keeps the ring almost empty, so this test is about the wrap
		// and not about a full ring.
		run_interrupts();
	}
	EXPECT_EQ(board->dma.sent_count, TX_RING_SIZE + 2);
	// The last of the 258 frames has number 257 counted from 0, and 257 modulo 256 is descriptor
	// 1. The tail itself is not wrapped: it ends at 258, and only the index into the ring is
	// reduced.
	EXPECT_EQ(board->dma.sent[TX_RING_SIZE + 1].descriptor, 1);
	EXPECT_EQ(port(3)->stats.tx_packets, TX_RING_SIZE + 2u);
	EXPECT_EQ(priv->tx_tail, TX_RING_SIZE + 2u);
	EXPECT_FALSE(netif_queue_stopped(port_dev(3)));
}

TEST_F(transmit_test, stops_the_queue_above_31_and_wakes_it_at_31)
{
	board->dma.tx_hold = 1;
	for (int i = 0; i < 31; i++)
		ASSERT_EQ(send(3, test_frame), NETDEV_TX_OK);
	EXPECT_FALSE(netif_queue_stopped(port_dev(3)));
	ASSERT_EQ(send(3, test_frame), NETDEV_TX_OK);
	EXPECT_EQ(port(3)->tx_pending, 32);
	EXPECT_TRUE(netif_queue_stopped(port_dev(3)));

	kh_dma_tx_release(board, 1);
	run_interrupts();
	// The wake takes the same bound as the stop: 32 pending stops the queue, and the first
	// completion, which brings it to 31, starts it again.
	EXPECT_EQ(port(3)->tx_pending, 31);
	EXPECT_FALSE(netif_queue_stopped(port_dev(3)));
}

TEST_F(transmit_test, a_grouped_send_at_31_goes_to_33)
{
	group_port1_with_links();
	board->dma.tx_hold = 1;
	// Fifteen frames of two copies make 30 pending. One frame with a single class linked brings it
	// to 31, the highest count at which the queue still runs.
	for (int i = 0; i < 15; i++)
		ASSERT_EQ(send(1, test_frame), NETDEV_TX_OK);
	priv->link10_mask = 0;
	ASSERT_EQ(send(1, test_frame), NETDEV_TX_OK);
	ASSERT_EQ(port(1)->tx_pending, 31);
	EXPECT_FALSE(netif_queue_stopped(port_dev(1)));

	priv->link10_mask = 0x05;
	ASSERT_EQ(send(1, test_frame), NETDEV_TX_OK);
	// The bound is checked after the whole frame is queued, so a frame of two copies may pass it
	// by one: 31 + 2 = 33. The queue then needs two completions before it wakes.
	EXPECT_EQ(port(1)->tx_pending, 33);
	EXPECT_TRUE(netif_queue_stopped(port_dev(1)));

	kh_dma_tx_release(board, 1);
	run_interrupts();
	EXPECT_EQ(port(1)->tx_pending, 32);
	EXPECT_TRUE(netif_queue_stopped(port_dev(1)));
	kh_dma_tx_release(board, 1);
	run_interrupts();
	EXPECT_EQ(port(1)->tx_pending, 31);
	EXPECT_FALSE(netif_queue_stopped(port_dev(1)));
}

// Eight ports may hold more descriptors than the ring has; the one that
// finds no free descriptor loses its frame, counted, and the ring stays
// as it was.
TEST_F(transmit_test, never_overwrites_a_descriptor_still_in_use)
{
	board->dma.tx_hold = 1;
	// Even turns go to port 3 and odd ones to port 1, 128 frames each. Both are far above the
	// queue bound, yet the transmit call still takes their frames: a stopped queue does not make
	// it refuse.
	for (int i = 0; i < TX_RING_SIZE; i++)
		ASSERT_EQ(send(i % 2 ? 1 : 3, test_frame), NETDEV_TX_OK);
	sk_buff *first = priv->tx_slots[0].skb;
	u32 first_mapping = priv->tx_slots[0].mapping;

	// A full ring still returns NETDEV_TX_OK, since the frame has been consumed by dropping it;
	// the loss shows in tx_dropped alone.
	EXPECT_EQ(send(3, test_frame), NETDEV_TX_OK);
	EXPECT_EQ(port(3)->stats.tx_dropped, 1u);
	EXPECT_EQ(priv->tx_head, 256u);
	EXPECT_EQ(priv->tx_slots[0].skb, first);
	EXPECT_EQ(priv->tx_slots[0].mapping, first_mapping);
	EXPECT_EQ(port(3)->tx_pending, 128);

	// Sent but not reclaimed yet: the slot still holds its buffer.
	kh_dma_tx_release(board, 1);
	// The controller has given the descriptor back, but its slot is still taken. Room must be
	// judged by head and tail; going by the status bit would overwrite a buffer that is yet to be
	// unmapped and freed.
	ASSERT_EQ(le_word(tx_desc(0).status) & 0x80000000u, 0u);
	EXPECT_EQ(send(3, test_frame), NETDEV_TX_OK);
	EXPECT_EQ(port(3)->stats.tx_dropped, 2u);

	// Reclaimed: one free descriptor, enough for one copy, not for two.
	run_interrupts();
	group_port1_with_links();
	// Room is checked for the whole frame before any copy is queued: with one descriptor free and
	// two needed, nothing is sent, the head stays at 256 and one drop is counted, not two.
	EXPECT_EQ(send(1, test_frame), NETDEV_TX_OK);
	EXPECT_EQ(port(1)->stats.tx_dropped, 1u);
	EXPECT_EQ(priv->tx_head, 256u);
	EXPECT_EQ(send(3, test_frame), NETDEV_TX_OK);
	EXPECT_EQ(priv->tx_head, 257u);
	EXPECT_EQ(port(3)->stats.tx_dropped, 2u);
}

// A frame that cannot be mapped is dropped and counted; of a grouped
// frame, the copy that is mapped still goes.
struct mapping_failure_case {
	const char *name;
	bool grouped;
	int mapped_first;	// mappings that succeed before the one that fails
	std::vector<bytes> tags;
};

class mapping_failure_test : public transmit_test,
			   public ::testing::WithParamInterface<mapping_failure_case> {};

TEST_P(mapping_failure_test, drops_and_counts_the_copy_that_cannot_be_mapped)
{
	const mapping_failure_case &c = GetParam();
	if (c.grouped)
		group_port1_with_links();
	// The failure strikes once, after the given number of successful mappings; the later send in
	// this test maps normally.
	kh_fail(KH_DMA_MAP, c.mapped_first, -ENOMEM);

	EXPECT_EQ(send(1, test_frame), NETDEV_TX_OK);
	run_interrupts();

	std::vector<bytes> want;
	for (const bytes &tag : c.tags)
		want.push_back(on_the_wire(test_frame, tag));
	EXPECT_EQ(sent(), want);
	EXPECT_EQ(port(1)->stats.tx_dropped, 1u);
	EXPECT_EQ(port(1)->stats.tx_packets, c.tags.size());
	EXPECT_EQ(port(1)->tx_pending, 0);
	// A copy that failed must take no descriptor, or the controller would meet a gap in the ring.
	// The head therefore moves by the number of copies that went out.
	EXPECT_EQ(priv->tx_head, c.tags.size());
	EXPECT_EQ(kh_live().skbs, RX_RING_SIZE) << "the frame is released";
	// Every mapping left belongs to the receive ring, so the copy that was sent has been unmapped
	// too.
	EXPECT_EQ(kh_live().mappings, RX_RING_SIZE);

	// The next frame goes as usual.
	EXPECT_EQ(send(1, test_frame), NETDEV_TX_OK);
	EXPECT_EQ(priv->tx_head, c.tags.size() + (c.grouped ? 2 : 1));
}

// The 0x05 copy is mapped first. When its mapping fails, the 0x0A copy goes out alone; when the
// second one fails, the 0x05 copy does.
INSTANTIATE_TEST_SUITE_P(
	copies, mapping_failure_test,
	::testing::Values(
		mapping_failure_case{"isolated", false, 0, {}},
		mapping_failure_case{"grouped_first_copy", true, 0, {{0x81, 0x0A, 0x00, 0x01}}},
		mapping_failure_case{"grouped_second_copy", true, 1, {{0x81, 0x05, 0x00, 0x01}}}),
	[](const ::testing::TestParamInfo<mapping_failure_case> &info) { return info.param.name; });

TEST_F(transmit_test, a_frame_shorter_than_its_addresses_is_dropped)
{
	// Eleven bytes is one less than the two addresses need, so there is no place for the tag.
	EXPECT_EQ(send(3, bytes(11, 0x02)), NETDEV_TX_OK);
	EXPECT_EQ(port(3)->stats.tx_dropped, 1u);
	EXPECT_EQ(priv->tx_head, 0u);
	EXPECT_TRUE(sent().empty());
}

TEST_F(transmit_test, the_reclaim_accounts_errors_and_collisions)
{
	// The collision count sits from bit 3 up: 0x18 >> 3 = 3. The frame still counts as a sent
	// packet despite the error, and its mapping is released.
	board->dma.tx_done_status = 0x00008018;	// error summary, 3 collisions
	ASSERT_EQ(send(3, test_frame), NETDEV_TX_OK);
	run_interrupts();

	EXPECT_EQ(kh_log(), std::string("switch0: desc tx error 00008018\n"));
	EXPECT_EQ(port(3)->stats.collisions, 3u);
	EXPECT_EQ(port(3)->stats.tx_packets, 1u);
	EXPECT_EQ(port(3)->stats.tx_bytes, 60u);
	EXPECT_EQ(port(3)->tx_pending, 0);
	EXPECT_EQ(kh_live().mappings, RX_RING_SIZE);
}

TEST_F(transmit_test, the_watchdog_stops_and_reopens_the_board)
{
	board->dma.tx_hold = 1;
	for (int i = 0; i < 40; i++)
		send(3, test_frame);
	ASSERT_TRUE(netif_queue_stopped(port_dev(3)));
	int resets = board->dma.resets;
	kh_log_clear();

	port_dev(3)->netdev_ops->ndo_tx_timeout(port_dev(3), 0);
	// The timeout handler leaves the restart to queued work, so the board is reset when the work
	// runs and not within the handler.
	kh_run_work();

	std::vector<std::string> lines = log_lines();
	ASSERT_GE(lines.size(), 3u);
	EXPECT_EQ(lines[0], "eth3: tx timeout");
	EXPECT_EQ(lines[1], "switch0: close");
	// The text after this prefix is left unchecked.
	EXPECT_EQ(lines[2].substr(0, 14), "switch0: open ");
	EXPECT_EQ(board->dma.resets, resets + 1);
	EXPECT_EQ(priv->tx_head, 0u);
	// The restart takes back the held frames without a completion, so it must also clear the
	// pending count and wake the queue; otherwise port 3 would wait for completions that cannot
	// come.
	EXPECT_EQ(port(3)->tx_pending, 0);
	EXPECT_FALSE(netif_queue_stopped(port_dev(3)));
	EXPECT_FALSE(netif_queue_stopped(port_dev(1)));
	EXPECT_TRUE(main_dev->flags & IFF_UP);
	EXPECT_EQ(kh_live().skbs, RX_RING_SIZE) << "queued frames are gone";
	EXPECT_EQ(board->phy[3].regs[0] & 0x0800, 0) << "running port powered";
	EXPECT_EQ(board->phy[5].regs[0], 0x0800) << "down port powered down";
}

// The watchdog fired, then switch0 was closed while port 3 stays up: the
// restart finds nothing to restart, and the controller stays stopped.  The
// stop gave port 3's frames back, so its queue goes on, and no watchdog
// needs to fire again.
TEST_F(transmit_test, the_watchdog_leaves_a_board_whose_main_device_is_down)
{
	board->dma.tx_hold = 1;
	for (int i = 0; i < 40; i++)
		send(3, test_frame);
	ASSERT_TRUE(netif_queue_stopped(port_dev(3)));
	port_dev(3)->netdev_ops->ndo_tx_timeout(port_dev(3), 0);
	// The restart is already queued when the main device closes, so the work has to look at the
	// device's state when it runs, not when it was queued.
	dev_close(main_dev);
	int resets = board->dma.resets;
	int phy_resets = board->phy[3].resets;
	kh_log_clear();

	kh_run_work();
	// A second timeout checks that one raised after the close also leaves the board alone; its own
	// message is the single line in the log.
	port_dev(3)->netdev_ops->ndo_tx_timeout(port_dev(3), 0);
	kh_run_work();

	EXPECT_FALSE(netif_queue_stopped(port_dev(3)));
	EXPECT_EQ(port(3)->tx_pending, 0);
	EXPECT_EQ(kh_log(), std::string("eth3: tx timeout\n"));
	EXPECT_EQ(board->dma.resets, resets);
	EXPECT_EQ(board->phy[3].resets, phy_resets);
	EXPECT_EQ(board->dma.csr6 & 0x2002, 0u);
	EXPECT_EQ(board->dma.csr7, 0u);
	EXPECT_EQ(kh_live().skbs, 0);
}

// The watchdog fires in timer context in the middle of an ioctl that puts
// port 1 into group 1.  The restart must wait for RTNL: the board then
// ends as the ioctl and the restart, one after the other, leave it.
TEST_F(transmit_test, the_watchdogs_restart_waits_for_rtnl)
{
	int resets = board->dma.resets;
	bool fired = false;
	interleave([&] {
		// The hook may be called at many points. It waits until RTNL is held, so that the timeout
		// falls inside the ioctl, and fires once, so that one restart is expected.
		if (fired || !kh_rtnl_held())
			return;
		fired = true;
		port_dev(3)->netdev_ops->ndo_tx_timeout(port_dev(3), 0);
	});
	struct {
		u32 value, echo;
	} buffer = {1, 0};
	ifreq ifr{};
	ifr.ifr_data = &buffer;
	rtnl_lock();
	EXPECT_EQ(kh_dev_ioctl(port_dev(1), ICPLUS_IOC_ISOLATION, &ifr), 0);
	rtnl_unlock();
	// The hook is taken away before the work runs, so the restart itself is not interrupted.
	kh_interleave(false, nullptr);
	kh_run_work();

	EXPECT_TRUE(fired);
	EXPECT_EQ(board->dma.resets, resets + 1);
	EXPECT_EQ(port(1)->isolation, 1);
	// Group 1 has port 1 as its sole member, 1 << 1 = 0x2. The same bit appears in the port's
	// register value, 0x102, which shows that the restart kept the new group.
	EXPECT_EQ(priv->group_members[1], 0x2u);
	EXPECT_EQ(*kh_switch_reg(board, 31, 1) & 0x1ff, 0x102);
}

class port_test : public rings_test {};

TEST_F(port_test, the_first_open_opens_the_board_and_the_last_stop_closes_it)
{
	ASSERT_EQ(open_port(2), 0);
	ASSERT_EQ(open_port(6), 0);
	EXPECT_EQ(priv->open_ports, 2);
	std::vector<std::string> lines = log_lines();
	EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
				[](const std::string &l) { return l.rfind("switch0: open ", 0) == 0; }),
		  1);
	// The upper byte has one bit for each open port: (1 << 2) | (1 << 6) = 0x44. Closing port 2
	// leaves 0x40.
	EXPECT_EQ(*kh_switch_reg(board, 31, 13) >> 8, 0x44);

	kh_log_clear();
	close_port(2);
	// The board is shared, so closing one port while another is open must not close it; the log
	// stays empty until the last port goes.
	EXPECT_EQ(kh_log(), std::string());
	EXPECT_EQ(board->phy[2].regs[0], 0x0800);
	EXPECT_EQ(*kh_switch_reg(board, 31, 13) >> 8, 0x40);
	EXPECT_TRUE(netif_queue_stopped(port_dev(2)));
	close_port(6);
	EXPECT_EQ(kh_log(), std::string("switch0: close\n"));
	EXPECT_FALSE(main_dev->flags & IFF_UP);
	EXPECT_EQ(priv->open_ports, 0);
}

TEST_F(port_test, an_open_restores_the_ports_settings_and_powers_its_phy)
{
	// The settings are stored while the port is down, so the register values below can come only
	// from the open applying them.
	port(4)->isolation_cfg = 2;
	port(4)->cfg_lo = 5;
	ASSERT_EQ(open_port(4), 0);
	std::vector<std::string> lines = log_lines();
	EXPECT_EQ(lines.back(), "eth4: set isolation from 2 to 2");
	EXPECT_EQ(*kh_switch_reg(board, 31, 4) & 0x1ff, 0x110);
	EXPECT_EQ(*kh_switch_reg(board, 31, 28) & 0x7, 5);
	// Bit 15 of the PHY's control register is reset and bit 11 is power-down; both must be clear
	// for the port to run.
	EXPECT_EQ(board->phy[4].regs[0] & 0x8800, 0);
	EXPECT_FALSE(netif_queue_stopped(port_dev(4)));
}

struct address_case {
	std::array<u8, 6> address;
	int result;
};

class address_test : public port_test, public ::testing::WithParamInterface<address_case> {};

TEST_P(address_test, takes_only_an_individual_address)
{
	const address_case &c = GetParam();
	std::string before = address_of(port_dev(2));
	// The write count is compared for accepted addresses as well: a new address changes the device
	// and nothing on the board.
	unsigned long writes = board->writes;
	sockaddr sa = {};
	memcpy(sa.sa_data, c.address.data(), 6);

	EXPECT_EQ(port_dev(2)->netdev_ops->ndo_set_mac_address(port_dev(2), &sa), c.result);

	char want[18];
	snprintf(want, sizeof(want), "%02X:%02X:%02X:%02X:%02X:%02X", c.address[0],
		 c.address[1], c.address[2], c.address[3], c.address[4], c.address[5]);
	EXPECT_EQ(address_of(port_dev(2)), c.result ? before : std::string(want));
	EXPECT_EQ(board->writes, writes) << "no register is written";
}

// The first address is multicast, with the lowest bit of its first byte set, and the second is all
// zero; both are refused and the old address stays. The third is an individual one and is taken.
INSTANTIATE_TEST_SUITE_P(
	addresses, address_test,
	::testing::Values(address_case{{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, -EADDRNOTAVAIL},
			  address_case{{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, -EADDRNOTAVAIL},
			  address_case{{0x02, 0x00, 0x00, 0x00, 0x00, 0x01}, 0}));

TEST_F(port_test, the_mtu_stays_within_68_and_1526)
{
	const std::vector<std::pair<int, int>> cases = {
		{67, -EINVAL}, {1527, -EINVAL}, {68, 0}, {1526, 0}, {-1, -EINVAL}};
	net_device *dev = port_dev(0);
	for (auto [mtu, result] : cases) {
		// The previous value is read anew for each case because accepted ones change it: the
		// refused -1 at the end must leave the 1526 set just before.
		unsigned int before = dev->mtu;
		EXPECT_EQ(dev->netdev_ops->ndo_change_mtu(dev, mtu), result) << mtu;
		EXPECT_EQ(dev->mtu, result ? before : static_cast<unsigned int>(mtu)) << mtu;
	}
}

TEST_F(port_test, statistics_are_the_ports_own)
{
	net_device *dev = port_dev(5);
	// Comparing the pointers shows that the counters are handed out in place, neither copied nor
	// shared between ports.
	EXPECT_EQ(dev->netdev_ops->ndo_get_stats(dev), &port(5)->stats);
}

} // namespace
