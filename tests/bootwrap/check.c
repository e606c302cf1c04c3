#include "check.h"

#include <stdlib.h>
#include <string.h>

int check_failures;
const char *data_dir = ".";

static struct test_case *tests;
static int test_count;

void register_test(const char *name, void (*run)(void))
{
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
	unsigned char *bytes = malloc((size_t)length + 1);

	if (!bytes || fread(bytes, 1, (size_t)length, file) != (size_t)length) {
		fprintf(stderr, "cannot read %s\n", path);
		exit(2);
	}
	fclose(file);
	*size = (size_t)length;
	return bytes;
}

uint8_t *initrd_area(size_t *first, size_t *total)
{
	size_t second_size;
	uint8_t *stream = read_data("crc32.xz", first);
	uint8_t *second = read_data("none.xz", &second_size);
	size_t padded = (*first + 4095) & ~(size_t)4095;

	*total = padded + second_size;
	uint8_t *area = calloc(1, *total + 4096 + INITRD_HEAP_SIZE);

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
