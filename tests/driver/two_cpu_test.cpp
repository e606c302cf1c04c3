// Two paths at once on two processors: the harness's second processor
// runs one path while the first is held at a point in the middle of the
// other, and takes turns with it wherever one waits for the other.
#include "rings_harness.hpp"

namespace {

const bytes for_port3 = tagged(0x00, 0x08, 0xFF, 0xFF);

class two_cpu_test : public rings_test {
protected:
	static two_cpu_test *active;
	static bool handed_over;

	void SetUp() override
	{
		rings_test::SetUp();
		ASSERT_EQ(open_port(3), 0);
		active = this;
		handed_over = false;
	}

	void TearDown() override
	{
		kh_cpu1_join();
		kh_queue_stop_hook = nullptr;
		active = nullptr;
		rings_test::TearDown();
	}

	// The first time the first processor gets here, the second runs.
	static void hand_over_once()
	{
		if (handed_over)
			return;
		handed_over = true;
		kh_cpu1_run();
	}

	// What the second processor runs.
	static void close_main(void *)
	{
		dev_close(active->main_dev);
	}

	// The controller sends everything, interrupts, and the poll runs.
	static void send_and_poll(void *)
	{
		kh_dma_tx_release(active->board, TX_RING_SIZE);
		kh_irq_handler(board_irq)(board_irq, active->main_dev);
		while (active->priv->napi.kh_scheduled)
			active->priv->napi.poll(&active->priv->napi, VELMO_NAPI_WEIGHT);
	}

	static void hand_over_at_port3(net_device *dev)
	{
		if (dev == active->port_dev(3))
			hand_over_once();
	}
};

two_cpu_test *two_cpu_test::active;
bool two_cpu_test::handed_over;

// The poll hands the first of three frames up when the main device stops
// on the other processor (port 3 stays up): the stop waits for the poll
// to finish before it gives any buffer back, and no poll runs on the
// released rings.
TEST_F(two_cpu_test, a_stop_waits_for_the_poll_in_progress)
{
	for (int i = 0; i < 3; i++)
		ASSERT_EQ(inject(for_port3), i);
	kh_cpu1_start(close_main, nullptr);
	kh_receive_hook = [](sk_buff *skb) {
		record(skb);
		hand_over_once();
	};

	run_interrupts();
	kh_cpu1_join();

	EXPECT_EQ(received.size(), 3u) << "the poll ran to its end";
	EXPECT_EQ(priv->rx_head, 3u);
	EXPECT_FALSE(netif_running(main_dev));
	EXPECT_FALSE(priv->napi.kh_enabled);
	EXPECT_EQ(board->dma.csr7, 0u) << "the stop masked the board last";
	EXPECT_EQ(board->dma.unmapped_in_use, 0);
	EXPECT_EQ(kh_live().skbs, 0);
	EXPECT_EQ(kh_live().mappings, 0);
	for (int i = 0; i < RX_RING_SIZE; i++)
		EXPECT_EQ(priv->rx_slots[i].skb, nullptr) << i;
}

// Port 3 queues its 32nd frame and is about to stop its queue when the
// other processor reclaims every frame sent: the reclaim must see the
// stopped queue and wake it, or nothing would ever wake it again.
TEST_F(two_cpu_test, a_reclaim_during_a_transmit_wakes_the_queue_it_stops)
{
	board->dma.tx_hold = 1;
	for (int i = 0; i < ICPLUS_TX_PENDING_MAX; i++)
		ASSERT_EQ(send(3, frame_of({0x08, 0x00})), NETDEV_TX_OK);
	ASSERT_FALSE(netif_queue_stopped(port_dev(3)));
	kh_cpu1_start(send_and_poll, nullptr);
	kh_queue_stop_hook = hand_over_at_port3;

	ASSERT_EQ(send(3, frame_of({0x08, 0x00})), NETDEV_TX_OK);
	kh_cpu1_join();

	EXPECT_TRUE(handed_over);
	EXPECT_EQ(sent().size(), ICPLUS_TX_PENDING_MAX + 1u);
	EXPECT_EQ(port(3)->stats.tx_packets, ICPLUS_TX_PENDING_MAX + 1u);
	EXPECT_EQ(port(3)->tx_pending, 0);
	EXPECT_FALSE(netif_queue_stopped(port_dev(3)));
}

} // namespace
