// The main device's open and stop: rings, controller registers, the
// switch defaults and the ports' PHYs, and what a stop gives back.
#include "rings_harness.hpp"

namespace {

constexpr u32 mode_after_reset = 0x32000000;

class open_test : public rings_test {
protected:
	void SetUp() override
	{
		rings_test::SetUp();
		// What the registers hold before the open: the reset must not let
		// the old mode through, the others keep their unrelated bits.
		board->dma.csr6 = 0x00400F00;
		board->dma.csr6_after_reset = mode_after_reset;
		board->regs[CSR0 / 4] = 0x01A00000;
		board->regs[OMR / 4] = 0xFFFFFFFB;
		board->regs[CSR15 / 4] = 0x00000F00;
		board->regs[CSR18 / 4] = 0x00000102;
		board->regs[MAR0 / 4] = 0x12345678;
		*kh_switch_reg(board, 30, 1) = 0x0E0E;
		kh_mdio_frames_clear(board);
		kh_log_clear();
	}
};

TEST_F(open_test, posts_every_receive_descriptor_to_the_controller)
{
	ASSERT_EQ(open_port(2), 0);

	for (int i = 0; i < RX_RING_SIZE; i++) {
		velmo_desc &d = rx_desc(i);
		SCOPED_TRACE("descriptor " + std::to_string(i));
		EXPECT_EQ(le_word(d.status), 0x80000000u);
		EXPECT_EQ(le_word(d.length), i == 127 ? 0x02000664u : 0x664u);
		ASSERT_NE(priv->rx_slots[i].skb, nullptr);
		EXPECT_EQ(le_word(d.buffer1), priv->rx_slots[i].mapping);
		EXPECT_EQ(kh_bus_to_cpu(le_word(d.buffer1), RX_BUF_SIZE),
			  priv->rx_slots[i].skb->data);
		EXPECT_EQ(le_word(d.buffer2), 0u);
	}
	for (int i = 0; i < TX_RING_SIZE; i++) {
		EXPECT_EQ(le_word(tx_desc(i).status), 0u) << i;
		EXPECT_EQ(priv->tx_slots[i].skb, nullptr) << i;
	}
	EXPECT_EQ(board->dma.rx_base, priv->ring_dma);
	EXPECT_EQ(board->dma.tx_base, priv->ring_dma + 0x800);
	EXPECT_EQ(priv->tx_ring_dma, priv->ring_dma + 0x800);
	EXPECT_EQ(priv->tag_hdrs_dma, priv->ring_dma + 0x1800);
}

TEST_F(open_test, resets_and_starts_the_controller)
{
	ASSERT_EQ(open_port(2), 0);

	EXPECT_EQ(board->dma.resets, 1);
	EXPECT_EQ(board->regs[CSR0 / 4], 0x01A00000u) << "bus mode written back";
	EXPECT_EQ(board->dma.csr6, mode_after_reset | 0x20C2);
	EXPECT_EQ(priv->csr6, mode_after_reset | 0xC0);
	EXPECT_EQ(board->dma.csr7, 0x1ABEBu);
	EXPECT_EQ(board->regs[OMR / 4], 0xFFFFFFFCu);
	EXPECT_EQ(board->regs[CSR15 / 4], 0x10000F00u);
	EXPECT_EQ(board->regs[CSR18 / 4], 0x00000123u);
	// The main device's address, not the station address of the probe.
	const unsigned char *addr = main_dev->dev_addr;
	ASSERT_EQ(address_of(main_dev).substr(0, 15), "00:78:78:78:78:");
	EXPECT_EQ(board->regs[PAR0 / 4], 0x78787800u);
	EXPECT_EQ(board->regs[PAR1 / 4], 0x78u | addr[5] << 8);
	EXPECT_EQ(board->regs[MAR0 / 4], 0u);
	EXPECT_EQ(board->regs[MAR1 / 4], 0u);
	EXPECT_EQ(priv->rx_head, 0u);
	EXPECT_EQ(priv->tx_head, 0u);
	EXPECT_EQ(priv->tx_tail, 0u);
	EXPECT_FALSE(netif_queue_stopped(main_dev));
}

TEST_F(open_test, prints_the_status_from_before_the_reset)
{
	board->dma.status = 0x5;
	ASSERT_EQ(open_port(0), 0);
	EXPECT_EQ(log_lines().at(0), "switch0: open 05.");
}

TEST_F(open_test, goes_on_when_the_reset_never_finishes)
{
	board->dma.reset_reads = 1000;
	ASSERT_EQ(open_port(1), 0);
	EXPECT_GT(board->dma.resetting, 0) << "gave up waiting";
	EXPECT_EQ(board->dma.csr6 & 0x2002, 0x2002u);
}

struct mdio_op {
	enum kh_mdio_op op;
	int phy;
	int reg;
	u16 value;
	bool operator==(const mdio_op &o) const
	{
		return op == o.op && phy == o.phy && reg == o.reg && value == o.value;
	}
};

std::ostream &operator<<(std::ostream &out, const mdio_op &o)
{
	return out << (o.op == KH_MDIO_READ ? "read " : "write ") << o.phy << "/"
		   << o.reg << " " << std::hex << o.value << std::dec;
}

TEST_F(open_test, writes_the_switch_defaults_in_order)
{
	std::vector<mdio_op> want = {{KH_MDIO_READ, 30, 1, 0x0E0E},
				    {KH_MDIO_WRITE, 30, 1, 0x080F}};
	auto add = [&](int phy, int first, int last, u16 value) {
		for (int reg = first; reg <= last; reg++)
			want.push_back({KH_MDIO_WRITE, phy, reg, value});
	};
	add(30, 3, 11, 0xFFFF);
	add(30, 12, 12, 0x0100);
	add(30, 13, 13, 0x0FF0);
	add(30, 14, 29, 0x01FF);
	add(31, 0, 7, 0x0100);
	add(31, 8, 8, 0x01FF);
	add(31, 26, 29, 0x0000);
	add(30, 30, 30, 0x0F00);
	add(31, 30, 30, 0x4D00);
	add(31, 13, 13, 0x0000);
	for (int p = 0; p < 8; p++)
		want.push_back({KH_MDIO_WRITE, p, 0, 0x0800});

	ASSERT_EQ(open_port(4), 0);

	std::vector<mdio_op> got;
	for (int i = 0; i < board->frame_count && got.size() < want.size(); i++)
		got.push_back({board->frames[i].op, board->frames[i].phy,
			       board->frames[i].reg, board->frames[i].value});
	EXPECT_EQ(got, want);
}

TEST_F(open_test, powers_down_the_phys_of_ports_that_are_down)
{
	port(2)->isolation_cfg = 1;
	port(5)->isolation_cfg = 1;
	port(5)->cfg_hi = 9;
	ASSERT_EQ(open_port(2), 0);

	for (int p = 0; p < VELMO_PORTS; p++) {
		SCOPED_TRACE("port " + std::to_string(p));
		u16 bmcr = board->phy[p].regs[0];
		EXPECT_EQ(bmcr == 0x0800, p != 2) << std::hex << bmcr;
		EXPECT_EQ(board->phy[p].resets, p == 2 ? 2 : 0)
			<< "the board's open and the port's own open reset it";
	}
	EXPECT_EQ(*kh_switch_reg(board, 31, 13), 0x0400 | 0x24)
		<< "port 2 enabled; group 1 last joined by port 5";
	EXPECT_EQ(priv->group_members[1], 0x24u) << "groups rebuilt in port order";
	EXPECT_EQ((*kh_switch_reg(board, 31, 28) >> 12) & 7, 1) << "cfg_hi of port 5";
	EXPECT_EQ(port(5)->cfg_hi, 9u);
}

// The poll can run only while the rings are posted: NAPI is enabled by
// every open and disabled by every stop, the watchdog's restart too (the
// harness stops a test that enables it twice or disables it twice).
TEST_F(open_test, enables_napi_exactly_while_the_board_is_open)
{
	EXPECT_FALSE(priv->napi.kh_enabled) << "after the probe";
	ASSERT_EQ(open_port(1), 0);
	EXPECT_TRUE(priv->napi.kh_enabled);
	ASSERT_EQ(open_port(2), 0);
	EXPECT_TRUE(priv->napi.kh_enabled) << "the board was open already";

	icplus_tx_timeout(port_dev(1), 0);
	kh_run_work();
	EXPECT_TRUE(priv->napi.kh_enabled) << "after the restart";

	close_port(1);
	EXPECT_TRUE(priv->napi.kh_enabled);
	close_port(2);
	EXPECT_FALSE(priv->napi.kh_enabled);
	ASSERT_EQ(dev_open(main_dev, nullptr), 0);
	EXPECT_TRUE(priv->napi.kh_enabled) << "the main device opened on its own";
}

TEST_F(open_test, starts_every_port_from_scratch)
{
	ASSERT_EQ(open_port(1), 0);
	priv->link100_mask = 0x3;
	priv->link10_mask = 0x4;
	port(1)->last_link = 1;
	port(1)->tx_pending = 7;
	ASSERT_EQ(velmo_stop(main_dev), 0);
	ASSERT_EQ(velmo_open(main_dev), 0);

	EXPECT_EQ(priv->link100_mask, 0u);
	EXPECT_EQ(priv->link10_mask, 0u);
	EXPECT_EQ(port(1)->last_link, 0);
	EXPECT_EQ(port(1)->tx_pending, 0);
}

class stop_test : public rings_test {
protected:
	void SetUp() override
	{
		rings_test::SetUp();
		ASSERT_EQ(open_port(3), 0);
		board->dma.tx_hold = 1;	// the controller keeps what it is given
	}
};

TEST_F(stop_test, halts_the_controller_and_releases_every_buffer)
{
	for (int i = 0; i < 5; i++)
		ASSERT_EQ(send(3, frame_of({0x08, 0x00})), NETDEV_TX_OK);
	ASSERT_EQ(priv->tx_head, 5u);
	kh_log_clear();

	close_port(3);

	EXPECT_EQ(kh_log(), std::string("switch0: close\n"));
	EXPECT_EQ(board->dma.csr7, 0u);
	EXPECT_EQ(board->dma.csr6 & 0x2002, 0u);
	EXPECT_TRUE(netif_queue_stopped(main_dev));
	kh_resources left = kh_live();
	EXPECT_EQ(left.skbs, 0);
	EXPECT_EQ(left.mappings, 0);
	for (int i = 0; i < RX_RING_SIZE; i++) {
		EXPECT_EQ(le_word(rx_desc(i).status), 0u);
		EXPECT_EQ(le_word(rx_desc(i).length), 0u);
		EXPECT_EQ(priv->rx_slots[i].skb, nullptr);
	}
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(le_word(tx_desc(i).status), 0u);
		EXPECT_EQ(le_word(tx_desc(i).length), 0u);
		EXPECT_EQ(priv->tx_slots[i].skb, nullptr);
	}
	EXPECT_EQ(priv->tx_head, 5u) << "the next open resets the counts";
}

TEST_F(stop_test, releases_a_frame_queued_twice_once_per_descriptor)
{
	ASSERT_EQ(icplus_set_isolation(port(3), 1), 0);
	priv->link10_mask = 0x1;
	priv->link100_mask = 0x8;
	ASSERT_EQ(send(3, frame_of({0x08, 0x00})), NETDEV_TX_OK);
	ASSERT_EQ(priv->tx_slots[0].skb, priv->tx_slots[1].skb);

	close_port(3);
	EXPECT_EQ(kh_live().skbs, 0);
}

TEST_F(stop_test, nothing_queued_before_is_reclaimed_after_the_next_open)
{
	for (int i = 0; i < 3; i++)
		ASSERT_EQ(send(3, frame_of({0x08, 0x00})), NETDEV_TX_OK);
	close_port(3);
	ASSERT_EQ(open_port(3), 0);
	board->dma.tx_hold = 0;
	kh_dma_tx_release(board, 256);
	board->dma.status |= 0x1;	// a stray transmit-done
	run_interrupts();

	EXPECT_EQ(priv->tx_head, 0u);
	EXPECT_EQ(priv->tx_tail, 0u);
	EXPECT_EQ(port(3)->stats.tx_packets, 0u);
	EXPECT_EQ(port(3)->tx_pending, 0);
}

// A port that stays up while switch0 is closed sends onto no ring.
TEST_F(stop_test, a_port_that_stays_up_drops_its_frames_while_the_board_is_closed)
{
	ASSERT_EQ(open_port(1), 0);
	dev_close(main_dev);
	for (int i = 0; i < 3; i++)
		ASSERT_EQ(send(3, frame_of({0x08, 0x00})), NETDEV_TX_OK);
	EXPECT_EQ(port(3)->stats.tx_dropped, 3u);
	EXPECT_EQ(kh_live().skbs, 0);
	EXPECT_EQ(kh_live().mappings, 0);

	ASSERT_EQ(dev_open(main_dev, nullptr), 0);
	EXPECT_EQ(kh_live().skbs, RX_RING_SIZE);
	ASSERT_EQ(send(3, frame_of({0x08, 0x00})), NETDEV_TX_OK);
	EXPECT_EQ(priv->tx_head, 1u);
}

// The stack sends in the middle of the stop's release, once the ring has
// been given back up to its last descriptor: the frame must not land on
// the descriptor after it, which the release has passed.
TEST_F(stop_test, a_frame_sent_during_the_release_is_dropped)
{
	ASSERT_EQ(open_port(1), 0);
	priv->tx_head = priv->tx_tail = TX_RING_SIZE - 1;
	ASSERT_EQ(send(3, frame_of({0x08, 0x00})), NETDEV_TX_OK);
	bool sent_during = false;
	interleave([&] {
		if (sent_during || netif_running(main_dev) || kh_live().mappings)
			return;
		sent_during = true;
		send(3, frame_of({0x08, 0x00}));
	});
	dev_close(main_dev);

	EXPECT_TRUE(sent_during);
	EXPECT_EQ(port(3)->stats.tx_dropped, 1u);
	EXPECT_EQ(kh_live().skbs, 0);
	EXPECT_EQ(kh_live().mappings, 0);
}

// A poll scheduled before the stop runs before anything goes back (the
// stop waits for it), and none runs on the released rings.
TEST_F(stop_test, keeps_a_scheduled_poll_off_the_released_rings)
{
	ASSERT_EQ(inject(tagged(0x00, 0x08, 0xFF, 0xFF)), 0);
	kh_irq_handler(board_irq)(board_irq, main_dev);
	ASSERT_TRUE(priv->napi.kh_scheduled);

	close_port(3);

	EXPECT_EQ(priv->rx_head, 1u) << "the poll took the frame before the release";
	EXPECT_FALSE(priv->napi.kh_scheduled);
	EXPECT_FALSE(priv->napi.kh_enabled);
	EXPECT_EQ(kh_live().skbs, 0);
	EXPECT_EQ(kh_live().mappings, 0);
	EXPECT_EQ(board->dma.csr7, 0u) << "interrupts stay off";
	EXPECT_TRUE(received.empty());
	for (int i = 0; i < RX_RING_SIZE; i++)
		EXPECT_EQ(priv->rx_slots[i].skb, nullptr) << i;

	// The next open starts over and receives again.
	ASSERT_EQ(open_port(3), 0);
	ASSERT_EQ(inject(tagged(0x00, 0x08, 0xFF, 0xFF)), 0);
	run_interrupts();
	EXPECT_EQ(received.size(), 1u);
}

// The receiver is in the middle of a frame: its buffer is written until
// the process reports that it stopped, 120 us later.
TEST_F(stop_test, releases_the_buffers_only_once_both_processes_stopped)
{
	board->dma.tx_hold = 0;
	board->dma.stop_us = 120;
	kh_log_clear();
	close_port(3);
	EXPECT_EQ(board->dma.unmapped_in_use, 0);
	EXPECT_EQ(kh_log(), std::string("switch0: close\n"));
	EXPECT_EQ(kh_live().skbs, 0);
}

// Frames keep arriving and leaving while the board is stopped, with the
// interrupt and the poll running between the steps of the stop.
TEST_F(stop_test, stops_cleanly_while_frames_flow)
{
	board->dma.tx_hold = 0;
	board->dma.stop_us = 120;
	interleave([this] { inject(tagged(0x00, 0x08, 0xFF, 0xFF)); });
	for (int i = 0; i < 5; i++)
		ASSERT_EQ(send(3, frame_of({0x08, 0x00})), NETDEV_TX_OK);
	close_port(3);

	EXPECT_GT(received.size(), 0u);
	EXPECT_EQ(board->dma.unmapped_in_use, 0);
	EXPECT_EQ(kh_unhandled_irqs(), 0);
	EXPECT_EQ(kh_live().skbs, 0);
	EXPECT_EQ(kh_live().mappings, 0);
	EXPECT_EQ(board->dma.csr7, 0u);
}

// A process still at work after the wait is reset before its buffers go.
TEST_F(stop_test, waits_for_both_processes_only_a_bounded_time)
{
	board->dma.stop_us = 1000000;
	int resets = board->dma.resets;
	kh_log_clear();
	unsigned long long start = kh_now_us();
	dev_close(main_dev);

	EXPECT_NEAR(static_cast<double>(kh_now_us() - start), 1400, 100);
	std::vector<std::string> lines = log_lines();
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[1], "switch0: controller did not stop, CSR5 00660004");
	EXPECT_EQ(board->dma.resets, resets + 1);
	EXPECT_EQ(board->dma.unmapped_in_use, 0);
	EXPECT_EQ(kh_live().skbs, 0);
}

// A controller that goes on when told to stop is reset, and one that
// runs on even then loses bus mastering, before anything goes back.
// The next open takes it up again.
struct refusal_case {
	const char *name;
	bool reset_refused;
	std::vector<std::string> messages;
};

class refusal_test : public stop_test, public ::testing::WithParamInterface<refusal_case> {};

TEST_P(refusal_test, nothing_goes_back_while_the_controller_runs)
{
	const refusal_case &c = GetParam();
	board->dma.tx_hold = 0;
	board->dma.stop_refused = 1;
	board->dma.reset_refused = c.reset_refused;
	int resets = board->dma.resets;
	kh_log_clear();

	close_port(3);

	EXPECT_EQ(log_lines(), c.messages);
	EXPECT_EQ(board->dma.resets, resets + 1);
	EXPECT_EQ(board->pdev.kh_master, !c.reset_refused);
	EXPECT_EQ(board->dma.unmapped_in_use, 0);
	EXPECT_EQ(kh_live().skbs, 0);
	EXPECT_EQ(kh_live().mappings, 0);

	board->dma.stop_refused = 0;
	board->dma.reset_refused = 0;
	ASSERT_EQ(open_port(3), 0);
	EXPECT_TRUE(board->pdev.kh_master);
	ASSERT_EQ(inject(tagged(0x00, 0x08, 0xFF, 0xFF)), 0);
	run_interrupts();
	EXPECT_EQ(received.size(), 1u);
}

const std::string did_not_stop = "switch0: controller did not stop, CSR5 00660004";

INSTANTIATE_TEST_SUITE_P(
	controllers, refusal_test,
	::testing::Values(
		refusal_case{"stopped_by_the_reset", false, {"switch0: close", did_not_stop}},
		refusal_case{"running_on_after_the_reset", true,
			    {"switch0: close", did_not_stop,
			     "switch0: controller runs on after a reset, bus mastering off"}}),
	[](const ::testing::TestParamInfo<refusal_case> &info) { return info.param.name; });

// The last stop left the controller running without bus mastering, and
// frames keep coming from the wire.  The open posts its buffers first:
// the controller may reach them only once a reset has stopped it.
struct runaway_case {
	const char *name;
	bool reset_refused;	/* at the open too */
};

class runaway_test : public stop_test, public ::testing::WithParamInterface<runaway_case> {};

TEST_P(runaway_test, the_open_lets_the_controller_reach_memory_only_once_stopped)
{
	const runaway_case &c = GetParam();
	const std::string runs_on = "switch0: controller runs on after a reset, bus mastering off";
	board->dma.tx_hold = 0;
	board->dma.stop_refused = 1;
	board->dma.reset_refused = 1;
	close_port(3);
	ASSERT_FALSE(board->pdev.kh_master);

	board->dma.stop_refused = 0;
	board->dma.reset_refused = c.reset_refused;
	board->dma.rx_runaway = 1;
	kh_log_clear();
	ASSERT_EQ(open_port(3), 0);

	EXPECT_EQ(board->dma.runaway_frames, 0);
	for (int i = 0; i < RX_RING_SIZE; i++)
		EXPECT_TRUE(le_word(rx_desc(i).status) & DESC_OWN) << i;
	EXPECT_EQ(board->pdev.kh_master, !c.reset_refused);
	std::vector<std::string> lines = log_lines();
	EXPECT_EQ(std::count(lines.begin(), lines.end(), runs_on), c.reset_refused ? 1 : 0);

	// Only a controller that stopped receives again.
	board->dma.rx_runaway = 0;
	EXPECT_EQ(inject(tagged(0x00, 0x08, 0xFF, 0xFF)) >= 0, !c.reset_refused);
	run_interrupts();
	EXPECT_EQ(received.size(), c.reset_refused ? 0u : 1u);
	board->dma.reset_refused = 0;
}

INSTANTIATE_TEST_SUITE_P(
	controllers, runaway_test,
	::testing::Values(runaway_case{"stopped_by_the_reset", false},
			  runaway_case{"running_on_after_the_reset", true}),
	[](const ::testing::TestParamInfo<runaway_case> &info) { return info.param.name; });

} // namespace
