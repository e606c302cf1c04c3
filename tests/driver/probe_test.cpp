// Module registration, probe, removal and the devices a board gets.
#include "harness.hpp"

#include <linux/if_arp.h>

namespace {

using probe_test = driver_test;

// The address of a main device, given how many the process has set up, this one included. The
// count is added to the last byte and wraps: 1 gives 79, and 136 gives 0x78 + 0x88 = 0x100, so 00.
std::string main_address(unsigned int setups)
{
	char text[18];
	snprintf(text, sizeof(text), "00:78:78:78:78:%02X", (0x78 + setups) & 0xff);
	return text;
}

TEST_F(probe_test, module_registers_the_pci_driver)
{
	const pci_driver *drv = kh_pci_driver();
	ASSERT_NE(drv, nullptr);
	EXPECT_STREQ(drv->name, "velmo");
	EXPECT_STREQ(kh_pci_driver_module(), "velmo");
	const pci_device_id &id = drv->id_table[0];
	EXPECT_EQ(id.vendor, 0x1317u);
	EXPECT_EQ(id.device, 0x0985u);
	EXPECT_EQ(id.subvendor, PCI_ANY_ID);
	EXPECT_EQ(id.subdevice, PCI_ANY_ID);
	EXPECT_EQ(id.class_code, 0u);
	EXPECT_EQ(id.class_mask, 0u);
	const pci_device_id &end = drv->id_table[1];
	// The all-zero entry ends the table; without it the kernel would read on past the array.
	EXPECT_EQ(end.vendor | end.device | end.subvendor | end.subdevice, 0u);

	cleanup_module();
	EXPECT_EQ(kh_pci_driver(), nullptr);
	ASSERT_EQ(init_module(), 0);
}

TEST_F(probe_test, other_device_ids_are_not_bound)
{
	kh_board *board = kh_board_new(station_address{}.data(), board_irq);
	boards.push_back(board);
	// One above the id in the table. It must change before the board is added, since matching
	// happens there.
	board->pdev.device = 0x0986;
	kh_pci_add(board);
	EXPECT_EQ(kh_registered_count(), 0);
	EXPECT_STREQ(kh_events(), "");
}

// Only meaningful as the first probe of the process, which is how CTest
// runs every test.
TEST_F(probe_test, first_boards_after_load)
{
	// The setup count lives as long as the process, and the fixed addresses below hold just when
	// it starts from 0.
	if (kh_setups_run() != 0)
		GTEST_SKIP() << "needs a process in which nothing was probed yet";
	kh_board *first = add_board();
	kh_board *second = add_board();
	EXPECT_STREQ(main_of(first)->name, "switch0");
	EXPECT_EQ(address_of(main_of(first)), "00:78:78:78:78:79");
	EXPECT_EQ(priv_of(first)->board_index, 0u);
	EXPECT_STREQ(main_of(second)->name, "switch1");
	EXPECT_EQ(address_of(main_of(second)), "00:78:78:78:78:7A");
	EXPECT_EQ(priv_of(second)->board_index, 1u);
}

TEST_F(probe_test, two_boards_get_names_addresses_and_indexes)
{
	// Earlier tests in the same process may have raised the counters, so addresses and board
	// indexes are checked relative to them.
	unsigned int setups = kh_setups_run();
	kh_board *first = add_board();
	kh_board *second = add_board();
	ASSERT_EQ(kh_pci_probe_result(&first->pdev), 0);
	ASSERT_EQ(kh_pci_probe_result(&second->pdev), 0);

	EXPECT_STREQ(main_of(first)->name, "switch0");
	EXPECT_STREQ(main_of(second)->name, "switch1");
	EXPECT_EQ(address_of(main_of(first)), main_address(setups + 1));
	EXPECT_EQ(address_of(main_of(second)), main_address(setups + 2));
	EXPECT_EQ(priv_of(second)->board_index, priv_of(first)->board_index + 1);
	for (int p = 0; p < VELMO_PORTS; p++) {
		EXPECT_EQ(port_of(first, p)->dev->name, "eth" + std::to_string(p));
		EXPECT_EQ(port_of(second, p)->dev->name, "eth" + std::to_string(8 + p));
	}
	// Two boards with one main device and eight ports each.
	EXPECT_EQ(kh_registered_count(), 18);
}

TEST_F(probe_test, main_device_owns_the_controller)
{
	// Interrupt 42 instead of the usual one shows that the number is taken from the board.
	kh_board *board = add_board({0, 1, 2, 3, 4, 5}, 42);
	net_device *dev = main_of(board);
	velmo_priv *priv = priv_of(board);

	EXPECT_EQ(dev->type, ARPHRD_VOID);
	EXPECT_EQ(dev->mtu, 1500u);
	EXPECT_EQ(dev->tx_queue_len, 0u);
	EXPECT_TRUE(dev->priv_flags & IFF_NO_QUEUE);
	EXPECT_EQ(dev->flags, static_cast<unsigned int>(IFF_NOARP));
	EXPECT_EQ(dev->netdev_ops, &velmo_netdev_ops);
	EXPECT_EQ(dev->ethtool_ops, nullptr);
	EXPECT_EQ(dev->dev.parent, &board->pdev.dev);
	EXPECT_EQ(dev->irq, 42);
	EXPECT_EQ(dev->base_addr, reinterpret_cast<unsigned long>(board->window));
	EXPECT_FALSE(netif_running(dev));

	EXPECT_EQ(priv->dev, dev);
	EXPECT_EQ(priv->pdev, &board->pdev);
	EXPECT_EQ(priv->ioaddr, static_cast<void *>(board->window));
	EXPECT_TRUE(board->pdev.kh_master);

	// One block: receive ring, transmit ring at 0x800, tag headers at 0x1800.
	char *block = static_cast<char *>(kh_bus_to_cpu(priv->ring_dma, VELMO_DMA_SIZE));
	ASSERT_NE(block, nullptr);
	// The receive ring gets 2048 bytes, the transmit ring and the tag headers 4096 each, 10240
	// together. The bus addresses must have the same offsets as the pointers, or controller and
	// driver would use different memory.
	EXPECT_EQ(static_cast<void *>(priv->rx_ring), block);
	EXPECT_EQ(static_cast<void *>(priv->tx_ring), block + 0x800);
	EXPECT_EQ(static_cast<void *>(priv->tag_hdrs), block + 0x1800);
	EXPECT_EQ(priv->tx_ring_dma, priv->ring_dma + 0x800);
	EXPECT_EQ(priv->tag_hdrs_dma, priv->ring_dma + 0x1800);

	EXPECT_EQ(priv->napi.poll, &velmo_poll);
	EXPECT_EQ(priv->napi.weight, 64);
	EXPECT_FALSE(priv->napi.kh_enabled) << "enabled only while the board is open";

	// The interrupt bears the final name, so it is requested after the device is registered;
	// before that the name is still switch%d.
	EXPECT_STREQ(kh_irq_name(42), dev->name);
	EXPECT_EQ(kh_irq_flags(42), IRQF_SHARED);
	EXPECT_EQ(kh_irq_handler(42), &velmo_interrupt);
	// A shared interrupt needs a cookie that is not null, because free_irq finds the handler to
	// remove by it.
	EXPECT_EQ(kh_irq_cookie(42), dev);

	// The controller is neither reset nor started by a probe.
	EXPECT_EQ(board->writes, 0u);
}

TEST_F(probe_test, a_short_register_window_is_reported)
{
	kh_board *board = kh_board_new(station_address{0x00, 0x1b, 0x21, 0x3c, 0x10, 0x20}.data(), board_irq);
	boards.push_back(board);
	// Halves the length of BAR 1, the register window. The probe logs this and still succeeds.
	board->pdev.kh_bar_len[1] = 128;
	kh_pci_add(board);

	EXPECT_EQ(kh_pci_probe_result(&board->pdev), 0);
	EXPECT_STREQ(kh_log(), "velmo: register window of 128 bytes, not 256\n");
}

TEST_F(probe_test, main_device_drops_frames_handed_to_it)
{
	kh_board *board = add_board();
	net_device *dev = main_of(board);
	sk_buff *skb = __netdev_alloc_skb(nullptr, 60, GFP_ATOMIC);
	skb_put(skb, 60);

	ASSERT_NE(dev->netdev_ops->ndo_start_xmit, nullptr);
	// With NETDEV_TX_OK the driver has taken over the buffer and must free it, so no skb may be
	// left even though nothing was sent.
	EXPECT_EQ(dev->netdev_ops->ndo_start_xmit(skb, dev), NETDEV_TX_OK);
	EXPECT_EQ(kh_live().skbs, 0);
	EXPECT_EQ(dev->stats.tx_dropped, 1ul);
	EXPECT_EQ(board->writes, 0u);
}

TEST_F(probe_test, port_devices_are_set_up)
{
	kh_board *board = add_board();
	velmo_priv *priv = priv_of(board);

	for (int p = 0; p < VELMO_PORTS; p++) {
		icplus_port *port = port_of(board, p);
		ASSERT_NE(port, nullptr);
		net_device *dev = port->dev;
		EXPECT_EQ(netdev_priv(dev), port);
		EXPECT_EQ(port->priv, priv);
		EXPECT_EQ(port->index, p);
		// The port's number is also its PHY address.
		EXPECT_EQ(port->mii.phy_id, p);
		EXPECT_EQ(port->mii.phy_id_mask, 0x1f);
		EXPECT_EQ(port->mii.reg_num_mask, 0x1f);
		EXPECT_EQ(port->mii.dev, dev);
		EXPECT_EQ(port->mii.mdio_read, &icplus_mdio_read);
		EXPECT_EQ(port->mii.mdio_write, &icplus_mdio_write);
		EXPECT_EQ(port->mii.advertising, 0);
		EXPECT_EQ(port->mii.full_duplex, 0u);
		EXPECT_EQ(port->mii.force_media, 0u);
		EXPECT_EQ(port->mii.supports_gmii, 0u);
		EXPECT_EQ(port->isolation, 0);
		EXPECT_EQ(port->isolation_cfg, 0);
		EXPECT_EQ(port->cfg_hi, 0u);
		EXPECT_EQ(port->cfg_lo, 0u);
		EXPECT_EQ(dev->watchdog_timeo, 100);
		EXPECT_EQ(dev->netdev_ops, &icplus_netdev_ops);
		EXPECT_EQ(dev->ethtool_ops, &icplus_ethtool_ops);
		EXPECT_EQ(dev->max_mtu, 1526u);
		EXPECT_TRUE(dev->kh_registered);
		EXPECT_FALSE(netif_running(dev));
	}
	// The driver data is the main device, not the private structure, and remove does nothing when
	// it is null.
	EXPECT_EQ(pci_get_drvdata(&board->pdev), priv->dev);
	EXPECT_EQ(priv->group_members[0] | priv->group_members[1] |
		  priv->group_members[2], 0u);
	EXPECT_EQ(priv->open_ports, 0);
}

struct address_case {
	const char *name;
	station_address station;
	// May be shorter than the number of ports; the test checks as many as are listed.
	std::vector<std::string> ports;	// from port 0 on
};

class port_address_test : public driver_test,
			public ::testing::WithParamInterface<address_case> {};

TEST_P(port_address_test, station_address_plus_port_number)
{
	kh_board *board = add_board(GetParam().station);
	const std::vector<std::string> &expected = GetParam().ports;
	for (size_t p = 0; p < expected.size(); p++)
		EXPECT_EQ(address_of(port_of(board, p)->dev), expected[p]) << "port " << p;
}

// The port number is added to the last two bytes as one 16-bit number. 44:FE plus 2 carries into
// 45:00, and FF:FF plus 1 wraps to 00:00 with the 33 before it unchanged, so the first four bytes
// are the same for all ports of a board.
INSTANTIATE_TEST_SUITE_P(
	carries, port_address_test,
	::testing::Values(
		address_case{"plain", {0x00, 0x1b, 0x21, 0x3c, 0x10, 0x20},
			    {"00:1B:21:3C:10:20", "00:1B:21:3C:10:21", "00:1B:21:3C:10:22",
			     "00:1B:21:3C:10:23", "00:1B:21:3C:10:24", "00:1B:21:3C:10:25",
			     "00:1B:21:3C:10:26", "00:1B:21:3C:10:27"}},
		address_case{"into_byte_four", {0x02, 0x11, 0x22, 0x33, 0x44, 0xFE},
			    {"02:11:22:33:44:FE", "02:11:22:33:44:FF", "02:11:22:33:45:00",
			     "02:11:22:33:45:01"}},
		address_case{"never_into_byte_three", {0x02, 0x11, 0x22, 0x33, 0xFF, 0xFF},
			    {"02:11:22:33:FF:FF", "02:11:22:33:00:00", "02:11:22:33:00:01"}}),
	[](const ::testing::TestParamInfo<address_case> &info) { return info.param.name; });

TEST_F(probe_test, main_address_wraps_at_the_136th_device)
{
	// Every probe sets up one main device; bring the count to 135.
	ASSERT_LE(kh_setups_run(), 135u);
	// Removing a board does not lower the count, so each round adds one. With a count above 135
	// the wrap would already be past, hence the check before the loop.
	while (kh_setups_run() < 135) {
		kh_board *board = add_board();
		remove_board(board);
	}
	kh_board *board = add_board();
	EXPECT_EQ(address_of(main_of(board)), "00:78:78:78:78:00");
}

TEST_F(probe_test, station_address_is_read_from_par_registers)
{
	kh_board *board = add_board({0xA2, 0xB2, 0xC3, 0xD4, 0xE5, 0x06});
	// The first address byte sits in the low byte of the register.
	EXPECT_EQ(board->regs[PAR0 / 4], 0xD4C3B2A2u);
	// A2 has the group bit clear, so the address is used as it is, and port 2 ends in 06 + 2 = 08.
	EXPECT_EQ(address_of(port_of(board, 2)->dev), "A2:B2:C3:D4:E5:08");
	EXPECT_EQ(port_of(board, 2)->dev->addr_assign_type, NET_ADDR_PERM);
	EXPECT_STREQ(kh_log(), "");
}

// No address, or a group address: the ports get a random one, as the
// kernel gives a device without a usable address.
class invalid_station_test : public driver_test,
			   public ::testing::WithParamInterface<station_address> {};

TEST_P(invalid_station_test, gives_the_ports_a_random_address)
{
	kh_board *board = add_board(GetParam());

	// Port 0 adds nothing, so its address is the random station address itself.
	const unsigned char *station = port_of(board, 0)->dev->dev_addr;
	EXPECT_TRUE(is_valid_ether_addr(station)) << address_of(port_of(board, 0)->dev);
	EXPECT_TRUE(station[0] & 0x02) << "locally administered";
	std::string text = address_of(port_of(board, 0)->dev);
	// The log prints the address in lower case, address_of in upper case.
	for (char &c : text)
		c = tolower(c);
	EXPECT_EQ(kh_log(), "velmo: invalid station address, using random " + text + "\n");
	for (int p = 0; p < VELMO_PORTS; p++) {
		const unsigned char *addr = port_of(board, p)->dev->dev_addr;
		EXPECT_EQ(memcmp(addr, station, 4), 0) << p;
		EXPECT_EQ((addr[4] << 8 | addr[5]) - (station[4] << 8 | station[5]), p);
		EXPECT_EQ(port_of(board, p)->dev->addr_assign_type, NET_ADDR_RANDOM) << p;
	}
}

// All zero, a multicast address, and one starting with A1, whose lowest bit makes it a group
// address although the rest looks ordinary.
INSTANTIATE_TEST_SUITE_P(stations, invalid_station_test,
			 ::testing::Values(station_address{}, station_address{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01},
					   station_address{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0x06}));

// One failing call in the probe and what must follow. The lists in undone often begin with the
// last event before the failure, which pins down the point where the undoing starts.
struct failure_case {
	const char *name;
	kh_call call;
	int skip;			// successful calls before the failing one
	int error;			// what the failing call returns
	int result;
	const char *messages;
	std::vector<std::string> undone;	// the events after the failure
	bool counts_board;		// the board counter moved on
};

class probe_failure_test : public driver_test,
			 public ::testing::WithParamInterface<failure_case> {};

// The undo steps when request_irq fails: switch0 is registered by then, but there is no interrupt
// to free.
const std::vector<std::string> undo_after_irq = {
	"unregister_netdev switch0", "dma_free_coherent 10240", "pci_iounmap",
	"pci_release_regions", "free_netdev switch0"};

// Every device unregistered before the interrupt goes, freed after it.
std::vector<std::string> undo_after_ports(int ports)
{
	std::vector<std::string> undo;
	for (int p = 0; p < ports; p++)
		undo.push_back("unregister_netdev eth" + std::to_string(p));
	undo.push_back("unregister_netdev switch0");
	undo.push_back("free_irq 11");
	for (int p = 0; p < ports; p++)
		undo.push_back("free_netdev eth" + std::to_string(p));
	// Skips the first entry, since switch0 was unregistered above, before free_irq.
	undo.insert(undo.end(), undo_after_irq.begin() + 1, undo_after_irq.end());
	return undo;
}

std::vector<std::string> with_first(std::string first, std::vector<std::string> rest)
{
	rest.insert(rest.begin(), first);
	return rest;
}

TEST_P(probe_failure_test, undoes_what_was_done_and_reports)
{
	const failure_case &c = GetParam();
	// Probing and removing a board shows where the index counter stands, because the counter
	// outlives the boards.
	kh_board *before = add_board();
	u32 index_before = priv_of(before)->board_index;
	remove_board(before);
	unsigned int setups = kh_setups_run();
	kh_log_clear();
	kh_events_clear();

	// Armed after the first board is gone, so that skip counts the calls of the failing probe
	// alone.
	kh_fail(c.call, c.skip, c.error);
	kh_board *board = add_board();
	EXPECT_EQ(kh_pci_probe_result(&board->pdev), c.result);
	EXPECT_STREQ(kh_log(), c.messages);
	EXPECT_EQ(pci_get_drvdata(&board->pdev), nullptr);
	EXPECT_EQ(kh_registered_count(), 0);

	std::vector<std::string> events = lines_of(kh_events());
	// Must end the test on failure: with fewer events the iterator below would point before the
	// start.
	ASSERT_GE(events.size(), c.undone.size());
	std::vector<std::string> tail(events.end() - c.undone.size(), events.end());
	EXPECT_EQ(tail, c.undone);
	kh_resources left = kh_live();
	EXPECT_EQ(left.netdevs + left.registered + left.napis + left.irqs +
		  left.coherent + left.windows + left.regions, 0);

	// The counters keep their increments: the next board gets new numbers.
	unsigned int failed_setups =
		c.call == KH_PCI_ENABLE || c.call == KH_ALLOC_NETDEV ? 0 : 1;
	// A failed enable or netdev allocation comes before the main device is set up and uses no
	// address; a later failure uses one. With 5 setups before, the next board gets address number
	// 6 or 7. The index works alike: after a failed coherent allocation the next board is 2 above
	// the first one, after a failed window 1 above.
	kh_board *next = add_board();
	EXPECT_EQ(address_of(main_of(next)), main_address(setups + failed_setups + 1));
	EXPECT_EQ(priv_of(next)->board_index, index_before + 1 + (c.counts_board ? 1 : 0));
}

// Registrations count the main device first, so port 3 fails after 4 successes, while port
// allocation is a call of its own and fails after 3. A port that cannot be registered is freed at
// once, still named eth%d, before the earlier ports are undone. A failed enable passes its own
// error on; -EBUSY and -EEXIST from later steps come out as -ENODEV.
INSTANTIATE_TEST_SUITE_P(
	each_step, probe_failure_test,
	::testing::Values(
		failure_case{"enable", KH_PCI_ENABLE, 0, -EIO, -EIO,
			    "velmo: cannot enable board\n", {}, false},
		failure_case{"main_device", KH_ALLOC_NETDEV, 0, 0, -ENOMEM,
			    "velmo: alloc netdev failed\n", {"pci_enable_device"}, false},
		failure_case{"regions", KH_REQUEST_REGIONS, 0, -EBUSY, -ENODEV,
			    "velmo: request region failed\n",
			    {"alloc_netdev_mqs switch%d", "free_netdev switch%d"}, false},
		failure_case{"window", KH_IOMAP, 0, 0, -ENODEV, "velmo: iomap failed\n",
			    {"pci_request_regions velmo", "pci_release_regions",
			     "free_netdev switch%d"}, false},
		failure_case{"dma_block", KH_DMA_ALLOC_COHERENT, 0, 0, -ENODEV,
			    "velmo: alloc conststent\n",
			    {"pci_iomap 1 256", "pci_iounmap", "pci_release_regions",
			     "free_netdev switch%d"}, true},
		failure_case{"register_main", KH_REGISTER_NETDEV, 0, -EEXIST, -ENODEV,
			    "velmo: register dummy failed\n",
			    {"pci_set_master", "dma_free_coherent 10240", "pci_iounmap",
			     "pci_release_regions", "free_netdev switch%d"}, true},
		failure_case{"interrupt", KH_REQUEST_IRQ, 0, -EBUSY, -ENODEV,
			    "velmo: request irq 11 failed\n",
			    with_first("register_netdev switch0", undo_after_irq), true},
		failure_case{"alloc_port_0", KH_ALLOC_ETHERDEV, 0, 0, -ENODEV,
			    "velmo: alloc_etherdev failed #0\n",
			    with_first("request_irq 11 switch0", undo_after_ports(0)), true},
		failure_case{"alloc_port_3", KH_ALLOC_ETHERDEV, 3, 0, -ENODEV,
			    "velmo: alloc_etherdev failed #3\n",
			    with_first("register_netdev eth2", undo_after_ports(3)), true},
		failure_case{"register_port_0", KH_REGISTER_NETDEV, 1, -EEXIST, -ENODEV,
			    "velmo: register_netdev failed\nvelmo: init failed for port #0\n",
			    with_first("alloc_etherdev_mqs",
				       with_first("free_netdev eth%d", undo_after_ports(0))), true},
		failure_case{"register_port_3", KH_REGISTER_NETDEV, 4, -EEXIST, -ENODEV,
			    "velmo: register_netdev failed\nvelmo: init failed for port #3\n",
			    with_first("alloc_etherdev_mqs",
				       with_first("free_netdev eth%d", undo_after_ports(3))), true},
		failure_case{"register_port_7", KH_REGISTER_NETDEV, 8, -EEXIST, -ENODEV,
			    "velmo: register_netdev failed\nvelmo: init failed for port #7\n",
			    with_first("alloc_etherdev_mqs",
				       with_first("free_netdev eth%d", undo_after_ports(7))), true}),
	[](const ::testing::TestParamInfo<failure_case> &info) { return info.param.name; });

TEST_F(probe_test, remove_releases_in_order)
{
	kh_board *board = add_board();
	kh_events_clear();
	remove_board(board);

	// The devices are unregistered first, but their memory stays until after free_irq, because the
	// handler can still run and schedule the poll until then.
	std::vector<std::string> expected;
	for (int p = 0; p < VELMO_PORTS; p++)
		expected.push_back("unregister_netdev eth" + std::to_string(p));
	expected.insert(expected.end(), {"unregister_netdev switch0", "free_irq 11"});
	for (int p = 0; p < VELMO_PORTS; p++)
		expected.push_back("free_netdev eth" + std::to_string(p));
	// Unlike the undoing of a failed probe, remove frees the main device before it releases the
	// regions.
	expected.insert(expected.end(), {"dma_free_coherent 10240", "pci_iounmap",
					 "free_netdev switch0", "pci_release_regions"});
	EXPECT_EQ(lines_of(kh_events()), expected);
	EXPECT_EQ(pci_get_drvdata(&board->pdev), nullptr);
	EXPECT_EQ(kh_registered_count(), 0);
}

TEST_F(probe_test, remove_without_driver_data_does_nothing)
{
	kh_board *board = kh_board_new(station_address{}.data(), board_irq);
	boards.push_back(board);
	// The board was not added, so no probe has set its driver data.
	kh_pci_driver()->remove(&board->pdev);
	EXPECT_STREQ(kh_events(), "");
}

TEST_F(probe_test, unload_removes_every_board)
{
	add_board();
	add_board();
	// Unregistering the driver removes the boards still bound to it.
	cleanup_module();
	EXPECT_EQ(kh_registered_count(), 0);
	EXPECT_EQ(kh_live().irqs, 0);
	ASSERT_EQ(init_module(), 0);
}

TEST_F(probe_test, find_looks_up_ports_by_interface_index)
{
	kh_board *board = add_board();
	kh_board *other = add_board();
	velmo_priv *priv = priv_of(board);

	for (int p = 0; p < VELMO_PORTS; p++)
		EXPECT_EQ(velmo_find(priv, port_of(board, p)->dev->ifindex), port_of(board, p));
	// The main device is not a port, and another board's port is not found through this board.
	EXPECT_EQ(velmo_find(priv, main_of(board)->ifindex), nullptr);
	EXPECT_EQ(velmo_find(priv, port_of(other, 0)->dev->ifindex), nullptr);
	// The kernel gives no interface the index 0.
	EXPECT_EQ(velmo_find(priv, 0), nullptr);
}

} // namespace
