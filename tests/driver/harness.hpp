// Shared fixture of the driver tests: the module loaded into the
// harness's kernel, boards added on demand, and on tear-down the check
// that removing everything gave every resource back.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <board_model.h>
#include <velmo.h>
}

using station_address = std::array<u8, 6>;

inline std::vector<std::string> lines_of(const char *text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	std::string line;
	while (std::getline(in, line))
		lines.push_back(line);
	return lines;
}

inline std::string address_of(const net_device *dev)
{
	char text[18];
	const unsigned char *a = dev->dev_addr;
	snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1],
		 a[2], a[3], a[4], a[5]);
	return text;
}

class driver_test : public ::testing::Test {
protected:
	static constexpr u8 board_irq = 11;

	void SetUp() override
	{
		kh_reset();
		ASSERT_EQ(init_module(), 0);
	}

	void TearDown() override
	{
		cleanup_module();
		for (kh_board *board : boards) {
			kh_pci_remove(&board->pdev);
			expect_descriptors_kept_in_order(board);
			kh_board_free(board);
		}
		expect_everything_given_back();
	}

	// Every resource that the driver took is given back.
	static void expect_everything_given_back()
	{
		kh_resources left = kh_live();
		EXPECT_EQ(left.netdevs, 0);
		EXPECT_EQ(left.registered, 0);
		EXPECT_EQ(left.napis, 0);
		EXPECT_EQ(left.irqs, 0);
		EXPECT_EQ(left.coherent, 0);
		EXPECT_EQ(left.mappings, 0);
		EXPECT_EQ(left.skbs, 0);
		EXPECT_EQ(left.windows, 0);
		EXPECT_EQ(left.regions, 0);
		EXPECT_EQ(kh_freed_netdevs_written(), 0) << "a device written after free_netdev";
	}

	// Whatever a test did, the driver never took a buffer, a ring or a
	// descriptor from the controller while it used them, and handed every
	// descriptor over with its other words stored first.
	static void expect_descriptors_kept_in_order(const kh_board *board)
	{
		EXPECT_EQ(board->dma.unmapped_in_use, 0);
		EXPECT_EQ(board->dma.order_faults, 0);
		EXPECT_EQ(board->dma.owned_writes, 0);
	}

	// A board on the bus; the registered driver probes it at once.
	kh_board *add_board(station_address station = {0x00, 0x1b, 0x21, 0x3c, 0x10, 0x20},
			    u8 irq = board_irq)
	{
		kh_board *board = kh_board_new(station.data(), irq);
		boards.push_back(board);
		kh_pci_add(board);
		return board;
	}

	void remove_board(kh_board *board)
	{
		kh_pci_remove(&board->pdev);
	}

	static net_device *main_of(kh_board *board)
	{
		return static_cast<net_device *>(pci_get_drvdata(&board->pdev));
	}

	static velmo_priv *priv_of(kh_board *board)
	{
		return static_cast<velmo_priv *>(netdev_priv(main_of(board)));
	}

	static icplus_port *port_of(kh_board *board, int p)
	{
		return priv_of(board)->ports[p];
	}

	std::vector<kh_board *> boards;
};

// One board, probed at set-up, with its main device and its ports.
class board_test : public driver_test {
protected:
	void SetUp() override
	{
		driver_test::SetUp();
		board = add_board();
		priv = priv_of(board);
		main_dev = main_of(board);
	}

	icplus_port *port(int p) { return port_of(board, p); }
	net_device *port_dev(int p) { return port(p)->dev; }

	kh_board *board = nullptr;
	velmo_priv *priv = nullptr;
	net_device *main_dev = nullptr;
};
