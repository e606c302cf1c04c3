/*
 * Collects the tests that constructors register before main starts, runs the ones named on the
 * command line, and prepares the input files and memory areas they read. A failed CHECK only adds
 * to check_failures, which main turns into exit status 1 at the end. A file that cannot be read or
 * a failed allocation ends the whole program with status 2, so later tests do not run.
 */
#include "check.h"

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

int check_failures;
const char *data_dir = ".";

static struct test_case *tests;
static int test_count;

void register_test(const char *name, void (*run)(void))
{
	/* The array may move as it grows, and the name is kept as a pointer, so it must outlive the
	   program's run, as the literal from TEST does. */
	tests = realloc(tests, sizeof(*tests) * (size_t)(test_count + 1));
	if (!tests) {
		fprintf(stderr, "out of memory\n");
		exit(2);
	}
	tests[test_count++] = (struct test_case){ name, run };
}

unsigned char *read_data(const char *name, size_t *size)
{
	char path[4096];

	snprintf(path, sizeof(path), "%s/%s", data_dir, name);
	FILE *file = fopen(path, "rb");

	if (!file) {
		fprintf(stderr, "cannot open %s\n", path);
		exit(2);
	}
	fseek(file, 0, SEEK_END);
	long length = ftell(file);

	fseek(file, 0, SEEK_SET);
	/* The extra byte keeps the request above zero for an empty file, since malloc(0) may return
	   null; it is not set and not counted in the size. */
	unsigned char *bytes = malloc((size_t)length + 1);

	if (!bytes || fread(bytes, 1, (size_t)length, file) != (size_t)length) {
		fprintf(stderr, "cannot read %s\n", path);
		exit(2);
	}
	fclose(file);
	*size = (size_t)length;
	return bytes;
}

/* The area and the heap that unpack places 4 KiB past its end. */
static size_t initrd_area_size(size_t total)
{
	return total + 4096 + INITRD_HEAP_SIZE;
}

uint8_t *initrd_area(size_t *first, size_t *total)
{
	size_t second_size;
	uint8_t *stream = read_data("crc32.xz", first);
	uint8_t *second = read_data("none.xz", &second_size);
	/* Rounds up to a multiple of 4096: 4096 stays 4096, 4097 becomes 8192. The gap reads as zero
	   because calloc clears the area. */
	size_t padded = (*first + 4095) & ~(size_t)4095;

	*total = padded + second_size;
	uint8_t *area = calloc(1, initrd_area_size(*total));

	if (!area) {
		fprintf(stderr, "out of memory\n");
		exit(2);
	}
	memcpy(area, stream, *first);
	memcpy(area + padded, second, second_size);
	free(stream);
	free(second);
	return area;
}

uint8_t *initrd_area_at(uint64_t address, size_t *first, size_t *total)
{
	uint8_t *contents = initrd_area(first, total);
	size_t size = initrd_area_size(*total);
	void *area = mmap((void *)(uintptr_t)address, size, PROT_READ | PROT_WRITE,
			  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);

	/* a kernel without MAP_FIXED_NOREPLACE takes the address as a hint only */
	if (area != MAP_FAILED && area != (void *)(uintptr_t)address) {
		munmap(area, size);
		area = MAP_FAILED;
	}
	if (area != MAP_FAILED)
		memcpy(area, contents, size);
	free(contents);
	return area == MAP_FAILED ? NULL : area;
}

void unmap_initrd_area(uint8_t *area, size_t total)
{
	/* The total must be the one initrd_area_at gave, since the mapped length is worked out from it
	   again. */
	munmap(area, initrd_area_size(total));
}

/* usage: PROGRAM DATA_DIR [TEST...]; without a test name, lists them. */
int main(int argc, char **argv)
{
	if (argc < 2) {
		fprintf(stderr, "usage: %s DATA_DIR [TEST...]\n", argv[0]);
		return 2;
	}
	data_dir = argv[1];
	if (argc == 2) {
		for (int i = 0; i < test_count; i++)
			puts(tests[i].name);
		return 0;
	}
	for (int arg = 2; arg < argc; arg++) {
		int found = 0;

		/* The search does not stop at a match, so tests that share a name all run. */
		for (int i = 0; i < test_count; i++) {
			if (strcmp(tests[i].name, argv[arg]) == 0) {
				tests[i].run();
				found = 1;
			}
		}
		if (!found) {
			fprintf(stderr, "no test %s\n", argv[arg]);
			return 2;
		}
	}
	return check_failures ? 1 : 0;
}
