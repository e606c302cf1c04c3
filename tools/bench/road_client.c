/* The device side of the device road benchmark in C, so that the figures
 * show the servers and the link rather than the cost of a Python loop per
 * datagram. It plays the same exchanges as the device emulator (device.py),
 * lock-step with a resend after a time-out, and prints one line of
 * "key=value" figures; its clock covers the exchanges only.
 *
 *   road_client tftp ADDRESS PORT FILE [BLKSIZE]
 *       reads FILE; without BLKSIZE in fernload's dialect (fixed 1452-byte
 *       blocks), with BLKSIZE from a standard server that negotiates it
 *   road_client install IFACE ADDRESS
 *       a whole install: discovery, format, every file, reboot
 *   road_client ping ADDRESS PORT COUNT SIZE
 *       COUNT ping-pongs of SIZE-byte datagrams with an echo server
 *   road_client echo ADDRESS PORT
 *       the echo server: sends every datagram back to its sender
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* give_up waits of resend_ms, 150 * 400 ms, make about a minute of silence before a transfer is
   abandoned. */
enum { fernload_block = 1452, frame_header = 20, install_port = 5000, resend_ms = 400, give_up = 150 };

/* Does not return, so callers go on without handling the error themselves. */
static void fail(const char* format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	fprintf(stderr, "road_client: ");
	vfprintf(stderr, format, arguments);
	fprintf(stderr, "\n");
	va_end(arguments);
	exit(1);
}

static double now(void)
{
	/* The monotonic clock keeps a change of the system time out of the measured figures. */
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec + t.tv_nsec / 1e9;
}

static uint32_t crc_table[256];

/* Must run before the first crc_add, which would otherwise read a table of zeros. An entry is the
   result of eight shift steps on one byte value. */
static void crc_init(void)
{
	for (uint32_t n = 0; n < 256; ++n) {
		uint32_t c = n;
		for (int k = 0; k < 8; ++k)
			c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
		crc_table[n] = c;
	}
}

/* The CRC-32 of zlib, which the benchmark script compares with. */
static uint32_t crc_add(uint32_t crc, const unsigned char* bytes, size_t length)
{
	/* Inverting on the way in and out lets calls be chained: start with 0 and pass the last result
	   with the next piece. */
	crc = ~crc;
	for (size_t i = 0; i < length; ++i)
		crc = crc_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
	return ~crc;
}

static struct sockaddr_in address_of(const char* text, int port)
{
	struct sockaddr_in address;
	memset(&address, 0, sizeof address);
	address.sin_family = AF_INET;
	address.sin_port = htons(port);
	/* inet_pton takes dotted numbers only; a host name ends the program here. */
	if (inet_pton(AF_INET, text, &address.sin_addr) != 1)
		fail("bad address %s", text);
	return address;
}

static int udp_socket(const char* iface, const struct sockaddr_in* bound)
{
	int sock = socket(AF_INET, SOCK_DGRAM, 0);
	int on = 1;
	if (sock < 0)
		fail("socket: %s", strerror(errno));
	setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
	/* Without this option the kernel refuses sends to a broadcast address. */
	setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
	/* Ties the socket to one interface, so that broadcasts leave and arrive there whatever the
	   routing table says. */
	if (iface && setsockopt(sock, SOL_SOCKET, SO_BINDTODEVICE, iface, strlen(iface)) < 0)
		fail("bind to %s: %s", iface, strerror(errno));
	if (bound && bind(sock, (const struct sockaddr*)bound, sizeof *bound) < 0)
		fail("bind: %s", strerror(errno));
	return sock;
}

/* One datagram within the resend time, or -1. */
static ssize_t receive(int sock, unsigned char* buffer, size_t size, struct sockaddr_in* sender)
{
	struct pollfd ready = {sock, POLLIN, 0};
	/* A time-out and a failed poll look the same to the caller, which sends again in both cases.
	   The wait starts afresh with each call. */
	if (poll(&ready, 1, resend_ms) <= 0)
		return -1;
	socklen_t length = sizeof *sender;
	return recvfrom(sock, buffer, size, 0, (struct sockaddr*)sender, &length);
}

static void send_to(int sock, const void* bytes, size_t length, const struct sockaddr_in* to)
{
	/* A failed send is made good by the resend after the time-out. */
	(void)sendto(sock, bytes, length, 0, (const struct sockaddr*)to, sizeof *to);
}

static unsigned big16(const unsigned char* p)
{
	return p[0] << 8 | p[1];
}

static int tftp(int argc, char** argv)
{
	if (argc < 3)
		fail("tftp ADDRESS PORT FILE [BLKSIZE]");
	struct sockaddr_in server = address_of(argv[0], atoi(argv[1]));
	int blksize = argc > 3 ? atoi(argv[3]) : 0;
	int block_size = blksize ? blksize : fernload_block;
	int sock = udp_socket(NULL, NULL);
	/* request holds whatever is due next: the read request, then the latest acknowledgement. A
	   resend is therefore just another turn of the loop. */
	unsigned char request[600], buffer[65536 + 4];
	struct sockaddr_in sender;
	/* The %c conversions write the zero bytes that end the name and the mode, and snprintf counts
	   them where strlen would stop. For a file named "a" the length is 2 + 1 + 1 + 5 + 1 = 10. */
	size_t request_length = 2 + (size_t)snprintf((char*)request + 2, sizeof request - 2, "%s%coctet%c",
						     argv[2], 0, 0);
	request[0] = 0;
	request[1] = 1;
	if (blksize)
		request_length += (size_t)snprintf((char*)request + request_length, sizeof request - request_length,
						   "blksize%c%d%c", 0, blksize, 0);
	unsigned long bytes = 0, resends = 0;
	uint32_t crc = 0;
	double start = now();
	/* Without the option there is nothing to negotiate and the first answer is already data. */
	int negotiated = !blksize;
	unsigned expected = 1;
	for (int tries = 0;;) {
		send_to(sock, request, request_length, &server);
		ssize_t n = receive(sock, buffer, sizeof buffer - 1, &sender);
		/* Covers the -1 of a time-out as well as a datagram too short for opcode and number. */
		if (n < 4) {
			if (++tries > give_up)
				fail("TFTP stalled at block %u", expected);
			++resends;
			continue;
		}
		/* Ends the text that the error message and atoi read; receive was given one byte less to
		   leave room for it. */
		buffer[n] = 0;
		unsigned opcode = big16(buffer), number = big16(buffer + 2);
		if (!negotiated) {
			/* The option acknowledgement comes from the port that serves the
			 * transfer; block 0 acknowledges it. */
			if (opcode == 5)
				fail("TFTP error: %.100s", (char*)buffer + 4);
			if (opcode != 6)
				continue;
			/* The eight bytes include the zero after the name, so option + 8 is the first digit of
			   the granted size. */
			const char* option = memmem(buffer + 2, (size_t)n - 2, "blksize", 8);
			if (!option || atoi(option + 8) != blksize)
				fail("block size %d not granted", blksize);
			server = sender;
			negotiated = 1;
			request[0] = 0, request[1] = 4, request[2] = 0, request[3] = 0;
			request_length = 4;
			tries = 0;
			continue;
		}
		/* expected keeps counting while the wire has 16 bits: block 65536 arrives as number 0. */
		if (opcode != 3 || number != (expected & 0xFFFF))
			continue;
		tries = 0;
		size_t data = (size_t)n - 4;
		bytes += data;
		crc = crc_add(crc, buffer + 4, data);
		request[0] = 0, request[1] = 4, request[2] = number >> 8, request[3] = number & 0xFF;
		request_length = 4;
		/* Counted before the end is checked, so after the loop expected is one past the last
		   block: the number of fernload's empty block, and one more than the blocks printed. */
		++expected;
		/* A short block ends the file, an empty one too: 2904 bytes come as 1452, 1452 and 0. */
		if (data < (size_t)block_size)
			break;
	}
	if (blksize) {
		/* Sent once, with no wait for a reply. */
		send_to(sock, request, request_length, &server);
	} else {
		/* fernload answers the last acknowledgement with an empty block. */
		for (int tries = 0; tries < 10; ++tries) {
			send_to(sock, request, request_length, &server);
			ssize_t n = receive(sock, buffer, sizeof buffer, &sender);
			/* Ten tries without this block end the wait but not the program, as the data is
			   already complete. */
			if (n >= 4 && big16(buffer) == 3 && big16(buffer + 2) == (expected & 0xFFFF))
				break;
			++resends;
		}
	}
	double seconds = now() - start;
	printf("seconds=%.6f bytes=%lu crc=%u blocks=%u resends=%lu\n", seconds, bytes, crc, expected - 1, resends);
	return 0;
}

struct device {
	int sock;
	struct sockaddr_in server;
	unsigned char mac[6];
	/* counter numbers the device's requests; server_counter is the number in the last accepted
	   answer and goes back in the next request. */
	uint16_t counter, server_counter;
	unsigned long exchanges, resends;
	unsigned char reply[2048];
	size_t payload_length;
};

static void read_mac(const char* iface, unsigned char mac[6])
{
	char path[128];
	snprintf(path, sizeof path, "/sys/class/net/%s/address", iface);
	FILE* file = fopen(path, "r");
	if (!file || fscanf(file, "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx", &mac[0], &mac[1], &mac[2], &mac[3], &mac[4],
			    &mac[5]) != 6)
		fail("no MAC address for %s", iface);
	fclose(file);
}

/* Sends a new request and repeats it, the same counters, until the answer
 * to it comes; the answer's payload is then at reply + frame_header. */
static void exchange(struct device* device, const void* payload, size_t length)
{
	/* The payload may have up to 1024 bytes; the longest passed here is the discovery text, built
	   in a 256-byte buffer. */
	unsigned char request[frame_header + 1024];
	memset(request, 0, frame_header);
	++device->counter;
	memcpy(request, device->mac, 6);
	/* The length and both counters travel low byte first, unlike the numbers in TFTP. */
	request[14] = length & 0xFF, request[15] = length >> 8;
	request[16] = device->counter & 0xFF, request[17] = device->counter >> 8;
	request[18] = device->server_counter & 0xFF, request[19] = device->server_counter >> 8;
	memcpy(request + frame_header, payload, length);
	/* The answer echoes the number before the request's own: request 42 is answered with echo 41.
	   In 16 bits, request 0 expects 65535. */
	uint16_t echo = device->counter - 1;
	struct sockaddr_in sender;
	++device->exchanges;
	for (int tries = 0; tries < give_up;) {
		send_to(device->sock, request, frame_header + length, &device->server);
		/* Frames that do not match are dropped here without a resend; only a silence of resend_ms
		   leads back to the send. */
		for (;;) {
			ssize_t n = receive(device->sock, device->reply, sizeof device->reply, &sender);
			if (n < 0) {
				++device->resends;
				++tries;
				break;
			}
			const unsigned char* r = device->reply;
			static const unsigned char zero[6];
			size_t payload_length = r[14] | r[15] << 8;
			/* An answer has six zero bytes, then this device's MAC, the expected echo and exactly
			   the length it announces. A late answer to an earlier request fails on the echo. */
			if (n < frame_header || memcmp(r, zero, 6) || memcmp(r + 6, device->mac, 6) ||
			    (uint16_t)(r[18] | r[19] << 8) != echo || (size_t)n != frame_header + payload_length)
				continue;
			/* Taken from an accepted answer only, so stray frames cannot upset the next request. */
			device->server_counter = r[16] | r[17] << 8;
			device->payload_length = payload_length;
			return;
		}
	}
	fail("no answer to %.4s", (const char*)payload);
}

static int starts(const struct device* device, const char* type)
{
	/* The length is checked first, because a shorter answer leaves bytes of an earlier one in the
	   buffer. */
	return device->payload_length >= 5 && !memcmp(device->reply + frame_header, type, 5);
}

static int install(int argc, char** argv)
{
	if (argc < 2)
		fail("install IFACE ADDRESS");
	struct device device;
	memset(&device, 0, sizeof device);
	read_mac(argv[0], device.mac);
	struct sockaddr_in any = address_of("0.0.0.0", install_port);
	device.sock = udp_socket(argv[0], &any);
	device.server = address_of(argv[1], install_port);
	srand((unsigned)time(NULL) ^ (unsigned)getpid());
	/* Starts between 1 and 32767, and exchange adds one before it sends. The varying start sets
	   one run's frames apart from those of another. */
	device.counter = 1 + rand() % 0x7FFF;

	char discovery[256];
	int length = snprintf(discovery, sizeof discovery,
			      "DSCV\nQuorvix QX-200\nQX200-%02X%02X%02X\nkorvex\narm64\nnand\n1\nemulated\n0\n",
			      device.mac[3], device.mac[4], device.mac[5]);
	double start = now();
	/* The added byte sends the terminating zero; the 6 of the later messages likewise counts five
	   characters and the zero. */
	exchange(&device, discovery, (size_t)length + 1);
	if (!starts(&device, "OFFR\n"))
		fail("no offer");
	double offered = now();
	exchange(&device, "YACK\n", 6);
	exchange(&device, "STRT\n", 6);
	unsigned long files = 0, bytes = 0, pieces = 0;
	uint32_t crc = 0;
	/* RETR serves both loops: outside a file it asks for the next announcement, inside one for the
	   next piece. An empty payload ends the inner loop at the end of a file and the outer one
	   after the last file. */
	for (;;) {
		exchange(&device, "RETR\n", 6);
		if (device.payload_length == 0)
			break;
		if (!starts(&device, "FILE\n"))
			fail("expected a FILE announcement");
		/* The search starts behind "FILE\n" and finds the end of the second line; the size is on
		   the third. Without that newline the size is -1, which no received count equals, so the
		   check below fails. */
		char* size_line = memchr(device.reply + frame_header + 5, '\n', device.payload_length - 5);
		long size = size_line ? atol(size_line + 1) : -1;
		long received = 0;
		for (;;) {
			exchange(&device, "RETR\n", 6);
			if (device.payload_length == 0)
				break;
			crc = crc_add(crc, device.reply + frame_header, device.payload_length);
			received += (long)device.payload_length;
			++pieces;
		}
		if (received != size)
			fail("announced %ld bytes, received %ld", size, received);
		++files;
		bytes += (unsigned long)received;
	}
	exchange(&device, "WTRM\n", 6);
	if (!starts(&device, "TERM\n"))
		fail("no TERM");
	double end = now();
	printf("seconds=%.6f discovery=%.6f files=%lu bytes=%lu crc=%u pieces=%lu exchanges=%lu resends=%lu\n",
	       end - start, offered - start, files, bytes, crc, pieces, device.exchanges, device.resends);
	return 0;
}

static int ping(int argc, char** argv)
{
	if (argc < 4)
		fail("ping ADDRESS PORT COUNT SIZE");
	struct sockaddr_in server = address_of(argv[0], atoi(argv[1]));
	long count = atol(argv[2]);
	size_t size = (size_t)atol(argv[3]);
	unsigned char message[65536], answer[65536];
	/* Four bytes are the least that can hold the number of the ping. */
	if (size < 4 || size > sizeof message)
		fail("bad size");
	memset(message, 0x5A, size);
	int sock = udp_socket(NULL, NULL);
	struct sockaddr_in sender;
	unsigned long resends = 0;
	double start = now();
	for (long i = 0; i < count; ++i) {
		memcpy(message, &i, 4);
		for (int tries = 0;;) {
			send_to(sock, message, size, &server);
			ssize_t n = receive(sock, answer, sizeof answer, &sender);
			/* An echo of an earlier ping carries another number and does not count as this one's
			   answer. */
			if (n == (ssize_t)size && !memcmp(answer, &i, 4))
				break;
			if (n < 0) {
				++resends;
				if (++tries > give_up)
					fail("no echo");
			}
		}
	}
	double seconds = now() - start;
	printf("seconds=%.6f count=%ld resends=%lu\n", seconds, count, resends);
	return 0;
}

static _Noreturn void echo(int argc, char** argv)
{
	if (argc < 2)
		fail("echo ADDRESS PORT");
	struct sockaddr_in bound = address_of(argv[0], atoi(argv[1]));
	int sock = udp_socket(NULL, &bound);
	unsigned char buffer[65536];
	printf("ready\n");
	/* Printed after the bind and flushed at once, so a program reading this through a pipe can
	   start sending when it sees the line. */
	fflush(stdout);
	for (;;) {
		struct sockaddr_in sender;
		socklen_t length = sizeof sender;
		ssize_t n = recvfrom(sock, buffer, sizeof buffer, 0, (struct sockaddr*)&sender, &length);
		/* An empty datagram is echoed too; only a failed receive is skipped. */
		if (n >= 0)
			send_to(sock, buffer, (size_t)n, &sender);
	}
}

int main(int argc, char** argv)
{
	/* Ends with the benchmark, also when that is killed outright. */
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	/* Filled before a mode is chosen, as tftp and install both sum what they receive. */
	crc_init();
	if (argc >= 2 && !strcmp(argv[1], "tftp"))
		return tftp(argc - 2, argv + 2);
	if (argc >= 2 && !strcmp(argv[1], "install"))
		return install(argc - 2, argv + 2);
	if (argc >= 2 && !strcmp(argv[1], "ping"))
		return ping(argc - 2, argv + 2);
	if (argc >= 2 && !strcmp(argv[1], "echo"))
		echo(argc - 2, argv + 2);
	fail("usage: road_client tftp|install|ping|echo ...");
	return 2;
}
