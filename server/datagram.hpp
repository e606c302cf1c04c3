#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// The handlers' ways out to the world besides the console and the package
// files: every datagram they send, and the clock of the complaint throttle.
// Tests and fuzz targets point these at their own capture.

// sendto() of the bytes to the destination; its result, and errno on failure.
typedef ssize_t (*datagram_sender)(int socket, const void* bytes, size_t length, const sockaddr_in& destination);
extern datagram_sender send_datagram;

// The calendar time in whole seconds, cut to 32 bits.
typedef uint32_t (*seconds_clock)();
extern seconds_clock calendar_seconds;

// {AF_INET, port, address}, both given in host byte order.
sockaddr_in ipv4_destination(uint32_t address, uint16_t port);

// The raw sockets deliver whole IPv4 packets of at most this size; the UDP
// header is taken to follow a 20-byte IPv4 header.
const uint32_t raw_receive_size = 1500;
const uint32_t raw_ipv4_header_size = 20;
const uint32_t udp_header_size = 8;
const uint32_t raw_udp_destination_port = raw_ipv4_header_size + 2;
// Where the UDP payload starts in a raw packet.
const uint32_t raw_udp_payload = raw_ipv4_header_size + udp_header_size;

// A received datagram, read in place: every field goes through an offset
// that is checked against the datagram's length, and bytes past its end
// read as zero.
struct datagram_reader {
	const unsigned char* bytes;
	uint32_t length;

	unsigned byte(uint32_t offset) const { return offset < length ? bytes[offset] : 0; }
	uint16_t big_endian_16(uint32_t offset) const { return uint16_t(byte(offset) << 8 | byte(offset + 1)); }
	uint16_t little_endian_16(uint32_t offset) const { return uint16_t(byte(offset) | byte(offset + 1) << 8); }
	uint32_t big_endian_32(uint32_t offset) const
	{
		return uint32_t(big_endian_16(offset)) << 16 | big_endian_16(offset + 2);
	}
	// Copies count bytes from offset, zero where they lie past the end.
	void copy(uint32_t offset, void* destination, uint32_t count) const;
};

// A datagram as a socket delivered it, the one form in which every handler
// is given it: its bytes, its length, and the sender where the socket tells
// one (the TFTP socket; the raw sockets' packets carry theirs in the IPv4
// header, which is not read).
struct received_datagram {
	const unsigned char* bytes;
	uint32_t length;
	sockaddr_in sender = {};

	datagram_reader reader() const { return {bytes, length}; }
};

inline void put_big_endian_16(unsigned char* bytes, uint32_t offset, uint16_t value)
{
	bytes[offset] = uint8_t(value >> 8);
	bytes[offset + 1] = uint8_t(value);
}
