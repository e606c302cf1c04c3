// Removing a board that is at work: the interrupt and the poll run
// between every step of the removal, and the board goes on receiving
// and sending while it can.
#include "rings_harness.hpp"

#include <cstring>

namespace {

const bytes for_port3 = tagged(0x00, 0x08, 0xFF, 0xFF);

class remove_test : public rings_test {
protected:
	void SetUp() override
	{
		rings_test::SetUp();
		for (int p : {1, 3})
			ASSERT_EQ(open_port(p), 0);
		board->dma.tx_hold = 1;
	}
};

// Port 1 goes before port 3, which keeps the board open: frames that
// port 1 queued must not be reclaimed against it once it is freed.
TEST_F(remove_test, no_queued_frame_outlives_its_port)
{
	for (int i = 0; i < 4; i++)
		ASSERT_EQ(send(1, frame_of({0x08, 0x00})), NETDEV_TX_OK);
	// Traffic keeps the poll busy: it stays scheduled throughout.
	for (int i = 0; i < 100; i++)
		ASSERT_GE(inject(for_port3), 0);
	kh_irq_handler(board_irq)(board_irq, main_dev);
	ASSERT_TRUE(priv->napi.kh_scheduled);

	interleave([this] {
		inject(for_port3);
		// The controller sends port 1's frames late.
		if (strstr(kh_events(), "free_netdev eth1"))
			kh_dma_tx_release(board, 1);
	});
	remove_board(board);

	expect_everything_given_back();
	EXPECT_GT(received.size(), 100u) << "frames flowed during the removal";
}

// The line is shared: after free_irq nobody would take an interrupt of
// the board, so it must not be able to raise one any more.
TEST_F(remove_test, the_controller_is_masked_before_its_interrupt_is_freed)
{
	for (int i = 0; i < 3; i++)
		ASSERT_EQ(send(3, frame_of({0x08, 0x00})), NETDEV_TX_OK);
	interleave([this] { kh_dma_tx_release(board, 1); });
	remove_board(board);

	EXPECT_EQ(kh_unhandled_irqs(), 0);
	EXPECT_EQ(board->dma.csr7, 0u);
	expect_everything_given_back();
}

// The main device opened on its own is closed too before the line goes.
TEST_F(remove_test, a_main_device_opened_directly_is_stopped_first)
{
	close_port(1);
	close_port(3);
	ASSERT_EQ(dev_open(main_dev, nullptr), 0);
	interleave([this] { inject(for_port3); });
	kh_log_clear();
	remove_board(board);

	EXPECT_EQ(kh_unhandled_irqs(), 0);
	EXPECT_EQ(log_lines().at(0), "switch0: close");
	expect_everything_given_back();
}

// A user opens a port again whenever RTNL is free while a board goes, and
// the switch sends to that port: once the interrupt is freed, nothing may
// have started the controller again.
struct reopening_user {
	static kh_board *board;
	static const char *port;
	static u8 tag;
	static bool busy;
	static bool ran_without_handler;

	static void act()
	{
		if (busy)
			return;
		busy = true;
		if (!kh_irq_handler(board->pdev.irq) && board->dma.csr6 & 0x2002)
			ran_without_handler = true;
		net_device *dev = kh_netdev_by_name(port);
		if (dev && !(dev->flags & IFF_UP) && !kh_rtnl_held()) {
			rtnl_lock();
			dev_open(dev, nullptr);
			rtnl_unlock();
		}
		const bytes frame = tagged(0x00, tag, 0xFF, 0xFF);
		kh_dma_receive(board, frame.data(), frame.size(), 0);
		busy = false;
	}
};

kh_board *reopening_user::board;
const char *reopening_user::port;
u8 reopening_user::tag;
bool reopening_user::busy;
bool reopening_user::ran_without_handler;

TEST_F(remove_test, no_port_is_reopened_while_the_board_goes)
{
	reopening_user::board = board;
	reopening_user::port = "eth3";
	reopening_user::tag = 0x08;
	reopening_user::ran_without_handler = false;
	kh_interleave(true, reopening_user::act);
	remove_board(board);

	EXPECT_FALSE(reopening_user::ran_without_handler);
	EXPECT_EQ(kh_unhandled_irqs(), 0);
	EXPECT_EQ(board->dma.csr7, 0u);
	expect_everything_given_back();
}

class unwinding_test : public driver_test {
protected:
	void TearDown() override
	{
		kh_interleave(false, nullptr);
		driver_test::TearDown();
	}
};

// The probe fails at port 5, with port 0 opened by the user as soon as it
// was registered.
TEST_F(unwinding_test, no_port_is_reopened_while_a_failed_probe_unwinds)
{
	kh_board *failing = kh_board_new(station_address{0x00, 0x1b, 0x21, 0x3c, 0x10, 0x20}.data(),
					 board_irq);
	boards.push_back(failing);
	reopening_user::board = failing;
	reopening_user::port = "eth0";
	reopening_user::tag = 0x01;
	reopening_user::ran_without_handler = false;
	kh_fail(KH_REGISTER_NETDEV, 6, -EEXIST);
	kh_interleave(true, reopening_user::act);
	kh_pci_add(failing);

	EXPECT_EQ(kh_pci_probe_result(&failing->pdev), -ENODEV);
	EXPECT_GT(failing->dma.rx_current, failing->dma.rx_base) << "port 0 was open";
	EXPECT_FALSE(reopening_user::ran_without_handler);
	EXPECT_EQ(kh_unhandled_irqs(), 0);
	EXPECT_EQ(failing->dma.csr7, 0u);
	expect_everything_given_back();
}

// A port's watchdog fired, and the board is removed before the restart
// ran: the restart must not run on the freed board.
TEST_F(remove_test, a_restart_still_to_run_is_cancelled)
{
	port_dev(3)->netdev_ops->ndo_tx_timeout(port_dev(3), 0);
	interleave([this] { inject(for_port3); });
	remove_board(board);
	kh_run_work();

	EXPECT_EQ(kh_unhandled_irqs(), 0);
	expect_everything_given_back();
}

} // namespace
