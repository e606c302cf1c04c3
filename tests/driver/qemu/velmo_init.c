/*
 * init of the QEMU run: a static PowerPC program that loads velmo.ko,
 * binds it to QEMU's Tulip controller (which stands in for the board),
 * and checks what the stand-in can show.  Each check prints one line
 * "velmo-qemu: ok ..." or "velmo-qemu: FAIL ..." on the console; the
 * last line counts the failures, and the host side reads them.
 *
 * The stand-in has no switch behind it and only 128 bytes of registers
 * (CSR0 to CSR15): the station address, the switch banks and the PHYs
 * read as whatever lies past its window or on its idle MDIO line, so the
 * port addresses are checked against each other, not against a value.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <linux/ethtool.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/if_ether.h>
#include <sys/ioctl.h>
#include <sys/klog.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#define STAND_IN_IDS "1011 0019"	/* QEMU's Tulip: DEC 21143 */
#define PROBE_TYPE 0x88B5		/* local experimental EtherType */
#define RECEIVE_PORT 5
#define SEND_NAME "eth2"
#define RECEIVE_NAME "eth5"
#define INJECT_WAIT_MS 30000

static int failures;
static int control_socket;

static void report(int ok, const char *fmt, ...)
{
	va_list args;

	printf("velmo-qemu: %s ", ok ? "ok" : "FAIL");
	va_start(args, fmt);
	vprintf(fmt, args);
	va_end(args);
	printf("\n");
	fflush(stdout);
	if (!ok)
		failures++;
}

static void finish(void)
{
	printf("velmo-qemu: done %d failures\n", failures);
	fflush(stdout);
	sync();
	reboot(RB_POWER_OFF);
	_exit(1);
}

static int read_text(const char *path, char *buf, size_t size)
{
	int fd = open(path, O_RDONLY);
	ssize_t n;

	if (fd < 0)
		return -1;
	n = read(fd, buf, size - 1);
	close(fd);
	if (n < 0)
		return -1;
	buf[n] = 0;
	buf[strcspn(buf, "\n")] = 0;
	return 0;
}

static int write_text(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY);
	ssize_t n;

	if (fd < 0)
		return -1;
	n = write(fd, text, strlen(text));
	close(fd);
	return n == (ssize_t)strlen(text) ? 0 : -1;
}

/* The whole kernel log so far. */
static char kernel_log[1 << 17];

static const char *read_kernel_log(void)
{
	int n = klogctl(3, kernel_log, sizeof(kernel_log) - 1);

	kernel_log[n > 0 ? n : 0] = 0;
	return kernel_log;
}

static void expect_log(const char *text)
{
	report(strstr(read_kernel_log(), text) != NULL, "kernel log has \"%s\"",
	       text);
}

/* The PCI function of the stand-in, as a sysfs directory. */
static int find_stand_in(char *dir, size_t size)
{
	static const char *const slots[] = { "0000:00:0e.0", "0000:00:0f.0",
					     "0000:00:10.0", "0000:00:11.0" };
	char path[256], vendor[32], device[32];
	size_t i;

	for (i = 0; i < sizeof(slots) / sizeof(slots[0]); i++) {
		snprintf(path, sizeof(path), "/sys/bus/pci/devices/%s/vendor",
			 slots[i]);
		if (read_text(path, vendor, sizeof(vendor)))
			continue;
		snprintf(path, sizeof(path), "/sys/bus/pci/devices/%s/device",
			 slots[i]);
		if (read_text(path, device, sizeof(device)))
			continue;
		if (!strcmp(vendor, "0x1011") && !strcmp(device, "0x0019")) {
			snprintf(dir, size, "/sys/bus/pci/devices/%s", slots[i]);
			return 0;
		}
	}
	return -1;
}

/*
 * The interrupt-line byte of the configuration space is the firmware's
 * number for the line; velmo requests the kernel's (the function's irq
 * in sysfs).  Both are shown; nothing is rewritten, so a driver that
 * requests the wrong line gets no interrupt, and the run fails.
 */
static void show_interrupt_line(const char *dir)
{
	char path[256], text[32] = "";
	unsigned char line = 0;
	int fd;

	snprintf(path, sizeof(path), "%s/irq", dir);
	read_text(path, text, sizeof(text));
	snprintf(path, sizeof(path), "%s/config", dir);
	fd = open(path, O_RDONLY);
	if (fd < 0 || pread(fd, &line, 1, 0x3C) != 1) {
		report(0, "config space of the stand-in readable");
		if (fd >= 0)
			close(fd);
		return;
	}
	close(fd);
	printf("velmo-qemu: the stand-in's line is the kernel's interrupt %s, "
	       "interrupt-line byte %u\n", text, line);
}

/* How often the kernel has taken the interrupt named name; -1 if none. */
static long interrupts_of(const char *name)
{
	static char table[1 << 14];
	char *line, *next;
	int fd = open("/proc/interrupts", O_RDONLY);
	ssize_t n;

	if (fd < 0)
		return -1;
	n = read(fd, table, sizeof(table) - 1);
	close(fd);
	table[n > 0 ? n : 0] = 0;
	for (line = table; line && *line; line = next) {
		char *end = strchr(line, '\n');
		char *field;
		long count = 0;

		next = end ? end + 1 : NULL;
		if (end)
			*end = 0;
		field = strchr(line, ':');
		if (!field || !strstr(field, name))
			continue;
		for (field++;;) {
			char *after;
			long value = strtol(field, &after, 10);

			if (after == field)
				break;
			count += value;
			field = after;
		}
		return count;
	}
	return -1;
}

static int load_module(const char *path)
{
	int fd = open(path, O_RDONLY);
	int err;

	if (fd < 0)
		return -1;
	err = syscall(SYS_finit_module, fd, "", 0);
	close(fd);
	return err;
}

static int address_of(const char *name, unsigned char addr[6])
{
	char path[128], text[32];

	snprintf(path, sizeof(path), "/sys/class/net/%s/address", name);
	if (read_text(path, text, sizeof(text)))
		return -1;
	return sscanf(text, "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx", &addr[0],
		      &addr[1], &addr[2], &addr[3], &addr[4], &addr[5]) == 6 ?
	       0 : -1;
}

/* Port p's address: the station address plus p, carried into byte 4. */
static void check_addresses(void)
{
	unsigned char station[6], addr[6], want[6];
	char name[IFNAMSIZ];
	int p;

	char type[16];

	/*
	 * The main device's address (00:78:78:78:78:79 for the first board)
	 * has no length for the kernel, a device of type ARPHRD_VOID, and
	 * goes only into PAR0/PAR1, past the stand-in's window: its type is
	 * what shows here.
	 */
	report(!read_text("/sys/class/net/switch0/type", type, sizeof(type)) &&
	       !strcmp(type, "65535"), "switch0 is of type ARPHRD_VOID");
	/* The station address reads as zeros past the window. */
	expect_log("velmo: register window of 128 bytes, not 256");
	expect_log("velmo: invalid station address, using random ");
	if (address_of("eth0", station)) {
		report(0, "eth0 exists");
		return;
	}
	for (p = 0; p < 8; p++) {
		snprintf(name, sizeof(name), "eth%d", p);
		memcpy(want, station, 6);
		want[5] = station[5] + p;
		if (station[5] + p > 0xff)
			want[4]++;
		report(!address_of(name, addr) && !memcmp(addr, want, 6),
		       "%s has the address of port %d: %02x:%02x:%02x:%02x:%02x:%02x",
		       name, p, addr[0], addr[1], addr[2], addr[3], addr[4],
		       addr[5]);
	}
	report(address_of("eth8", addr) != 0, "no ninth port device");
}

static int private_ioctl(const char *name, int cmd, unsigned int value[2])
{
	struct ifreq ifr;

	memset(&ifr, 0, sizeof(ifr));
	strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
	ifr.ifr_data = (char *)value;
	return ioctl(control_socket, cmd, &ifr);
}

static void check_private_ioctls(void)
{
	static const char *const devices[] = { "switch0", RECEIVE_NAME };
	unsigned int buf[2];
	size_t i;

	for (i = 0; i < 2; i++) {
		buf[0] = 0;
		buf[1] = 0x5EC0DE00 + i;
		report(!private_ioctl(devices[i], SIOCDEVPRIVATE, buf) &&
		       buf[0] == 2 && buf[1] == 0x5EC0DE00 + i,
		       "%s answers SIOCDEVPRIVATE with 2 and echoes the second word",
		       devices[i]);
		buf[0] = 77;
		report(!private_ioctl(devices[i], SIOCDEVPRIVATE + 1, buf) &&
		       buf[0] == 0, "%s answers SIOCDEVPRIVATE+1 with board 0",
		       devices[i]);
	}
	report(private_ioctl("switch0", SIOCDEVPRIVATE + 5, buf) < 0 &&
	       errno == EINVAL, "switch0 refuses SIOCDEVPRIVATE+5 with EINVAL");
}

static int set_up(const char *name, int up)
{
	struct ifreq ifr;

	memset(&ifr, 0, sizeof(ifr));
	strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
	if (ioctl(control_socket, SIOCGIFFLAGS, &ifr))
		return -1;
	if (up)
		ifr.ifr_flags |= IFF_UP;
	else
		ifr.ifr_flags &= ~IFF_UP;
	return ioctl(control_socket, SIOCSIFFLAGS, &ifr);
}

static int packet_socket(const char *name)
{
	struct sockaddr_ll ll;
	int fd = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));

	if (fd < 0)
		return -1;
	memset(&ll, 0, sizeof(ll));
	ll.sll_family = AF_PACKET;
	ll.sll_protocol = htons(ETH_P_ALL);
	ll.sll_ifindex = if_nametoindex(name);
	if (bind(fd, (struct sockaddr *)&ll, sizeof(ll))) {
		close(fd);
		return -1;
	}
	return fd;
}

/* A frame of our own type whose payload starts with marker, or -1. */
static int receive_marked(int fd, const char *marker, int wait_ms,
			  unsigned char *frame, size_t size)
{
	struct pollfd pfd = { .fd = fd, .events = POLLIN };

	while (poll(&pfd, 1, wait_ms) > 0) {
		ssize_t n = recv(fd, frame, size, 0);

		if (n >= 14 + (ssize_t)strlen(marker) &&
		    frame[12] == PROBE_TYPE >> 8 && frame[13] == (PROBE_TYPE & 0xff) &&
		    !memcmp(frame + 14, marker, strlen(marker)))
			return n;
	}
	return -1;
}

static long statistic(const char *name, const char *counter)
{
	char path[128], text[32];

	snprintf(path, sizeof(path), "/sys/class/net/%s/statistics/%s", name,
		 counter);
	return read_text(path, text, sizeof(text)) ? -1 : atol(text);
}

static void check_traffic(void)
{
	static const char sent_marker[] = "velmo-qemu transmit probe";
	static const char injected_marker[] = "velmo-qemu receive probe";
	unsigned char frame[1600];
	struct sockaddr_ll to;
	const char *send_name = SEND_NAME;
	const char *receive_name = RECEIVE_NAME;
	int send_fd, receive_fd;
	long interrupts;
	int n;

	report(!set_up(send_name, 1), "%s comes up", send_name);
	expect_log("switch0: open ");
	expect_log(SEND_NAME ": set isolation from 0 to 0");
	report(!set_up(receive_name, 1), "%s comes up", receive_name);

	/* Bound to a device that is down, a packet socket keeps ENETDOWN. */
	send_fd = packet_socket(send_name);
	receive_fd = packet_socket(receive_name);
	if (send_fd < 0 || receive_fd < 0) {
		report(0, "packet sockets on %s and %s", send_name, receive_name);
		return;
	}

	/* The host answers this frame with one tagged for RECEIVE_PORT. */
	memset(frame, 0, sizeof(frame));
	memcpy(frame, "\x02\x00\x00\x00\x00\x01", 6);
	address_of(send_name, frame + 6);
	frame[12] = PROBE_TYPE >> 8;
	frame[13] = PROBE_TYPE & 0xff;
	memcpy(frame + 14, sent_marker, sizeof(sent_marker));
	memset(&to, 0, sizeof(to));
	to.sll_family = AF_PACKET;
	to.sll_ifindex = if_nametoindex(send_name);
	to.sll_halen = 6;
	memcpy(to.sll_addr, frame, 6);
	n = sendto(send_fd, frame, 60, 0, (struct sockaddr *)&to, sizeof(to));
	report(n == 60, "a frame is sent on %s (%s)", send_name,
	       n == 60 ? "60 bytes" : strerror(errno));

	n = receive_marked(receive_fd, injected_marker, INJECT_WAIT_MS, frame,
			   sizeof(frame));
	report(n > 0, "the frame tagged for port %d arrives on %s", RECEIVE_PORT,
	       receive_name);
	if (n > 0)
		report(!memcmp(frame + 6, "\x02\x00\x00\x00\x00\x02", 6),
		       "it arrives with its source address and without its tag "
		       "(%d bytes)", n);
	report(receive_marked(send_fd, injected_marker, 0, frame,
			      sizeof(frame)) < 0,
	       "it does not arrive on %s", send_name);

	/* The poll counted both: the sent frame at its reclaim. */
	report(statistic(receive_name, "rx_packets") == 1 &&
	       statistic(receive_name, "rx_bytes") == 60,
	       "%s counts one frame of 60 bytes received", receive_name);
	report(statistic(send_name, "tx_packets") >= 1,
	       "%s counts its frames once the controller is done with them",
	       send_name);
	interrupts = interrupts_of("switch0");
	report(interrupts > 0, "the kernel took switch0's interrupt (%ld times)",
	       interrupts);
	close(send_fd);
	close(receive_fd);
}

static int ethtool(const char *name, void *data)
{
	struct ifreq ifr;

	memset(&ifr, 0, sizeof(ifr));
	strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
	ifr.ifr_data = data;
	return ioctl(control_socket, SIOCETHTOOL, &ifr);
}

static void check_ethtool(const char *pci_name)
{
	struct ethtool_drvinfo info = { .cmd = ETHTOOL_GDRVINFO };
	struct {
		struct ethtool_test test;
		__u64 results[1];
	} test = { .test = { .cmd = ETHTOOL_TEST } };
	struct ethtool_value link = { .cmd = ETHTOOL_GLINK };
	char bus_info[64];

	snprintf(bus_info, sizeof(bus_info), "%s velmo %d", pci_name,
		 RECEIVE_PORT);
	report(!ethtool(RECEIVE_NAME, &info) && !strcmp(info.driver, "velmo") &&
	       !strcmp(info.version, "1.0") && !strcmp(info.bus_info, bus_info),
	       "driver information of " RECEIVE_NAME ": %s %s \"%s\"", info.driver,
	       info.version, info.bus_info);

	test.results[0] = 99;
	report(!ethtool(RECEIVE_NAME, &test) && test.test.len == 1 &&
	       test.results[0] == 0 && !(test.test.flags & ETH_TEST_FL_FAILED),
	       "the self test of " RECEIVE_NAME " runs and passes with one result");
	expect_log(RECEIVE_NAME ": self test");
	expect_log("switch0: reg dump");
	expect_log("*** mii reg dump for switch0");
	/* The stand-in's own PHY, at address 1, read over the bit-banged bus. */
	expect_log("phy 01: 3100 ");
	report(!ethtool(RECEIVE_NAME, &link), RECEIVE_NAME " reports its link as %u",
	       link.data);
}

int main(void)
{
	char dir[128];
	const char *log;

	mount("proc", "/proc", "proc", 0, NULL);
	mount("sysfs", "/sys", "sysfs", 0, NULL);
	printf("velmo-qemu: start\n");

	if (find_stand_in(dir, sizeof(dir))) {
		report(0, "QEMU's Tulip controller is on the PCI bus");
		finish();
	}
	show_interrupt_line(dir);

	report(!load_module("/velmo.ko"), "velmo.ko loads");
	report(!write_text("/sys/bus/pci/drivers/velmo/new_id", STAND_IN_IDS),
	       "velmo takes the stand-in's id " STAND_IN_IDS " through new_id");
	report(access("/sys/class/net/switch0", F_OK) == 0,
	       "probe creates switch0");
	check_addresses();

	control_socket = socket(AF_INET, SOCK_DGRAM, 0);
	check_private_ioctls();
	check_traffic();
	check_ethtool(strrchr(dir, '/') + 1);

	report(!set_up(RECEIVE_NAME, 0) && !set_up(SEND_NAME, 0),
	       "both ports go down");
	expect_log("switch0: close");
	close(control_socket);

	report(syscall(SYS_delete_module, "velmo", O_NONBLOCK) == 0,
	       "velmo unloads");
	report(access("/sys/class/net/switch0", F_OK) != 0,
	       "switch0 is gone with the module");
	log = read_kernel_log();
	report(!strstr(log, "WARNING:") && !strstr(log, "BUG:") &&
	       !strstr(log, "Oops") && !strstr(log, "Call Trace"),
	       "the kernel log has no warning, bug or oops");
	finish();
	return 0;
}
