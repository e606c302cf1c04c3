/*
 * Holds the default sender and clock behind two replaceable function pointers, and the helpers
 * that build an IPv4 destination and copy bytes out of a datagram.
 */
#include "datagram.hpp"

#include <string.h>
#include <sys/socket.h>
#include <time.h>

static ssize_t send_with_sendto(int socket, const void* bytes, size_t length, const sockaddr_in& destination)
{
	return sendto(socket, bytes, length, 0, reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
}

static uint32_t time_in_seconds()
{
	return uint32_t(time(nullptr));
}

datagram_sender send_datagram = send_with_sendto;
seconds_clock calendar_seconds = time_in_seconds;

sockaddr_in ipv4_destination(uint32_t address, uint16_t port)
{
	sockaddr_in destination;
	memset(&destination, 0, sizeof destination);
	destination.sin_family = AF_INET;
	destination.sin_port = htons(port);
	destination.sin_addr.s_addr = htonl(address);
	return destination;
}

void datagram_reader::copy(uint32_t offset, void* destination, uint32_t count) const
{
	unsigned char* to = static_cast<unsigned char*>(destination);
	// Going through byte() checks each offset against the length, so a copy of 6 bytes from offset
	// 18 of a 20-byte datagram gives 2 real bytes and 4 zeros.
	for (uint32_t index = 0; index < count; ++index)
		to[index] = uint8_t(byte(offset + index));
}
