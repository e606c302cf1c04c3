/*
 * bootwrap's routines under names of their own when the C files are built
 * for the host, so that they link beside the C library that the tests use.
 */
#define malloc bootwrap_malloc
#define strcmp bootwrap_strcmp
#define strlen bootwrap_strlen
#define strstr bootwrap_strstr
#define memcpy bootwrap_memcpy
#define memmove bootwrap_memmove
