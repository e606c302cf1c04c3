// Prints the SHA-1 of a file in the form of sha1sum, hashed with the support
// library's sha1: the program that tools/bench-sha1 times.

#include "sha1.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: %s FILE\n", argv[0]);
		return 2;
	}
	int fd = open(argv[1], O_RDONLY);
	if (fd < 0) {
		perror(argv[1]);
		return 1;
	}
	static uint8_t buffer[1 << 16];
	sha1 hash;
	for (;;) {
		ssize_t got = read(fd, buffer, sizeof buffer);
		if (got < 0) {
			perror(argv[1]);
			return 1;
		}
		if (got == 0)
			break;
		hash.update(buffer, static_cast<size_t>(got));
	}
	close(fd);
	uint8_t digest[20];
	hash.final(digest);
	for (uint8_t byte : digest)
		printf("%02x", byte);
	printf("  %s\n", argv[1]);
	return 0;
}
