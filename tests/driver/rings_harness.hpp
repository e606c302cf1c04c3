// Fixture of the ring, poll, transmit and ethtool tests: one board with
// its DMA engine, ports opened through the core as the stack opens them,
// the interrupt line and the NAPI poll run on demand, and a record of
// every buffer that the driver hands to the stack.
#pragma once

#include "harness.hpp"

#include <linux/mii.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using bytes = std::vector<u8>;

struct received_frame {
	std::string device;
	u16 protocol;	// host order
	bytes frame;	// from the destination address on
};

// A descriptor word as the controller reads it.
inline u32 le_word(const __le32 &word)
{
	return kh_le_word(&word);
}

// A frame: destination, source, then the rest as given, padded to size.
inline bytes frame_of(bytes rest, size_t size = 60)
{
	static const u8 addresses[] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x01,
				       0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
	// Filled byte by byte: GCC 12 warns wrongly about copying ranges here.
	bytes frame(std::max(size, sizeof(addresses) + rest.size()));
	for (size_t i = 0; i < frame.size(); i++) {
		if (i < sizeof(addresses))
			frame[i] = addresses[i];
		else if (i < sizeof(addresses) + rest.size())
			frame[i] = rest[i - sizeof(addresses)];
		else
			frame[i] = static_cast<u8>(i);
	}
	return frame;
}

// What the switch hands the controller: a tag after the addresses.
inline bytes tagged(u8 byte12, u8 ports, u8 more0, u8 more1, size_t size = 64)
{
	return frame_of({byte12, ports, more0, more1, 0x08, 0x00}, size);
}

class rings_test : public board_test {
protected:
	static std::vector<received_frame> *active_received;
	static std::function<void()> active_hardware;

	void SetUp() override
	{
		board_test::SetUp();
		active_received = &received;
		kh_receive_hook = record;
	}

	void TearDown() override
	{
		kh_interleave(false, nullptr);
		active_hardware = nullptr;
		kh_receive_hook = nullptr;
		active_received = nullptr;
		board_test::TearDown();
	}

	// From now on the interrupt and the poll run between the driver's
	// steps, and so does `hardware`, the board going on with its work.
	void interleave(std::function<void()> hardware = [] {})
	{
		active_hardware = std::move(hardware);
		kh_interleave(true, [] { active_hardware(); });
	}

	static void record(sk_buff *skb)
	{
		// The layer's eth_type_trans() has pulled the header, unless the
		// frame was shorter than one.
		bool pulled = skb->data - ETH_HLEN >= skb->head;
		const u8 *start = pulled ? skb->data - ETH_HLEN : skb->data;
		active_received->push_back({skb->dev->name, ntohs(skb->protocol),
				      bytes(start, static_cast<const u8 *>(skb->data + skb->len))});
	}

	int open_port(int p) { return dev_open(port_dev(p), nullptr); }
	void close_port(int p) { dev_close(port_dev(p)); }

	velmo_desc &rx_desc(int i) { return priv->rx_ring[i]; }
	velmo_desc &tx_desc(int i) { return priv->tx_ring[i]; }

	// Interrupts are delivered while the line is asserted, then the
	// scheduled poll runs as the softirq would: again and again while it
	// uses its whole budget, and it must complete when it does not.
	void run_interrupts(int budget = VELMO_NAPI_WEIGHT)
	{
		irq_handler_t handler = kh_irq_handler(board_irq);
		ASSERT_NE(handler, nullptr);
		for (int i = 0; i < 16 && kh_dma_irq_asserted(board); i++)
			EXPECT_EQ(handler(board_irq, main_dev), IRQ_HANDLED);
		for (int i = 0; i < 64 && priv->napi.kh_scheduled; i++) {
			int done = priv->napi.poll(&priv->napi, budget);
			ASSERT_LE(done, budget);
			if (done < budget) {
				ASSERT_FALSE(priv->napi.kh_scheduled)
					<< "returned below the budget without completing";
			}
		}
		EXPECT_FALSE(priv->napi.kh_scheduled);
	}

	int inject(const bytes &frame, unsigned int frame_len = 0)
	{
		return kh_dma_receive(board, frame.data(), frame.size(), frame_len);
	}

	sk_buff *skb_of(int p, const bytes &frame)
	{
		sk_buff *skb = __netdev_alloc_skb(nullptr, frame.size(), GFP_ATOMIC);
		memcpy(skb_put(skb, frame.size()), frame.data(), frame.size());
		skb->dev = port_dev(p);
		return skb;
	}

	// As the core sends: bottom halves off.
	netdev_tx_t send(int p, const bytes &frame)
	{
		kh_local_bh_disable();
		netdev_tx_t result =
			port_dev(p)->netdev_ops->ndo_start_xmit(skb_of(p, frame), port_dev(p));
		kh_local_bh_enable();
		return result;
	}

	// Frames that left the controller since the record was cleared.
	std::vector<bytes> sent()
	{
		std::vector<bytes> frames;
		for (int i = 0; i < board->dma.sent_count; i++) {
			const kh_sent_frame &f = board->dma.sent[i];
			frames.emplace_back(f.bytes, f.bytes + f.len);
		}
		return frames;
	}

	std::vector<std::string> log_lines() { return lines_of(kh_log()); }

	std::vector<received_frame> received;
};

inline std::vector<received_frame> *rings_test::active_received;
inline std::function<void()> rings_test::active_hardware;
