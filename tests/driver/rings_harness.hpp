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

using Bytes = std::vector<u8>;

struct Received {
	std::string device;
	u16 protocol;	// host order
	Bytes frame;	// from the destination address on
};

// A descriptor word as the controller reads it.
inline u32 le_word(const __le32 &word)
{
	return kh_le_word(&word);
}

// A frame: destination, source, then the rest as given, padded to size.
inline Bytes frame_of(Bytes rest, size_t size = 60)
{
	static const u8 addresses[] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x01,
				       0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
	// Filled byte by byte: GCC 12 warns wrongly about copying ranges here.
	Bytes frame(std::max(size, sizeof(addresses) + rest.size()));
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
inline Bytes tagged(u8 byte12, u8 ports, u8 more0, u8 more1, size_t size = 64)
{
	return frame_of({byte12, ports, more0, more1, 0x08, 0x00}, size);
}

class RingsTest : public BoardTest {
protected:
	static std::vector<Received> *received_;
	static std::function<void()> hardware_;

	void SetUp() override
	{
		BoardTest::SetUp();
		received_ = &received;
		kh_receive_hook = record;
	}

	void TearDown() override
	{
		kh_interleave(false, nullptr);
		hardware_ = nullptr;
		kh_receive_hook = nullptr;
		received_ = nullptr;
		BoardTest::TearDown();
	}

	// From now on the interrupt and the poll run between the driver's
	// steps, and so does `hardware`, the board going on with its work.
	void interleave(std::function<void()> hardware = [] {})
	{
		hardware_ = std::move(hardware);
		kh_interleave(true, [] { hardware_(); });
	}

	static void record(sk_buff *skb)
	{
		// The layer's eth_type_trans() has pulled the header, unless the
		// frame was shorter than one.
		bool pulled = skb->data - ETH_HLEN >= skb->head;
		const u8 *start = pulled ? skb->data - ETH_HLEN : skb->data;
		received_->push_back({skb->dev->name, ntohs(skb->protocol),
				      Bytes(start, static_cast<const u8 *>(skb->data + skb->len))});
	}

	int open_port(int p) { return dev_open(port_dev(p), nullptr); }
	void close_port(int p) { dev_close(port_dev(p)); }

	velmo_desc &rx_desc(int i) { return priv_->rx_ring[i]; }
	velmo_desc &tx_desc(int i) { return priv_->tx_ring[i]; }

	// Interrupts are delivered while the line is asserted, then the
	// scheduled poll runs as the softirq would: again and again while it
	// uses its whole budget, and it must complete when it does not.
	void run_interrupts(int budget = VELMO_NAPI_WEIGHT)
	{
		irq_handler_t handler = kh_irq_handler(kIrq);
		ASSERT_NE(handler, nullptr);
		for (int i = 0; i < 16 && kh_dma_irq_asserted(board_); i++)
			EXPECT_EQ(handler(kIrq, main_), IRQ_HANDLED);
		for (int i = 0; i < 64 && priv_->napi.kh_scheduled; i++) {
			int done = priv_->napi.poll(&priv_->napi, budget);
			ASSERT_LE(done, budget);
			if (done < budget) {
				ASSERT_FALSE(priv_->napi.kh_scheduled)
					<< "returned below the budget without completing";
			}
		}
		EXPECT_FALSE(priv_->napi.kh_scheduled);
	}

	int inject(const Bytes &frame, unsigned int frame_len = 0)
	{
		return kh_dma_receive(board_, frame.data(), frame.size(), frame_len);
	}

	sk_buff *skb_of(int p, const Bytes &frame)
	{
		sk_buff *skb = __netdev_alloc_skb(nullptr, frame.size(), GFP_ATOMIC);
		memcpy(skb_put(skb, frame.size()), frame.data(), frame.size());
		skb->dev = port_dev(p);
		return skb;
	}

	// As the core sends: bottom halves off.
	netdev_tx_t send(int p, const Bytes &frame)
	{
		kh_local_bh_disable();
		netdev_tx_t result =
			port_dev(p)->netdev_ops->ndo_start_xmit(skb_of(p, frame), port_dev(p));
		kh_local_bh_enable();
		return result;
	}

	// Frames that left the controller since the record was cleared.
	std::vector<Bytes> sent()
	{
		std::vector<Bytes> frames;
		for (int i = 0; i < board_->dma.sent_count; i++) {
			const kh_sent_frame &f = board_->dma.sent[i];
			frames.emplace_back(f.bytes, f.bytes + f.len);
		}
		return frames;
	}

	std::vector<std::string> log_lines() { return lines_of(kh_log()); }

	std::vector<Received> received;
};

inline std::vector<Received> *RingsTest::received_;
inline std::function<void()> RingsTest::hardware_;
