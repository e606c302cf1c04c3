/* bootwrap's routines. The program runs without a system library. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* memory.c: the bump heap and the freestanding routines. */
void *malloc(uint32_t size);
uint32_t swab32(uint32_t value);
int strcmp(const char *first, const char *second);
uint32_t strlen(const char *text);
char *strstr(const char *text, const char *pattern);
void memzero(void *address, uint32_t count);
void *memcpy(void *destination, const void *source, uint32_t count);
void *memmove(void *destination, const void *source, uint32_t count);
int memeq(const void *first, const void *second, uint32_t count);

/* region.c: where the program runs. */
uint64_t top(void);
uint64_t *get_free_mem(void);

/* devtree.c: device tree and boot tag readers. */
uint32_t *of_get(void *tree, const char *node, const char *property);
bool of_find(uint8_t **cursor, const char *strings, const char *node, const char *property);
/* The length in bytes of the property whose value of_get found. */
uint32_t of_length(const uint32_t *value);
uint64_t get_initrdp(void *tree, const char *property, uint32_t cell_index);
bool is_70x0(void *tree);
uint32_t *find_initrd_tag(uint32_t *list);

/* unpack.c and unxz.c: the kernel's .xz stream. */
uint32_t unpack(uint8_t *destination, const uint8_t *source, uint32_t length, uint32_t *consumed);
int32_t unxz(const uint8_t *input, uint32_t input_size, uint8_t *output, uint32_t *input_used);

/* cache.S */
void enable_cache(void);
void disable_cache(void *tree);
void flush_dcache(void *start, void *end);
void invalidate_icache(void *start, void *end);

/* entry.S */
void enter_kernel(void *boot_argument, void *entry) __attribute__((noreturn));

/* start.c */
void start(void *boot_argument);
