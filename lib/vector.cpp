/*
 * Grows an untyped array and opens and closes gaps in it, counting in bytes. Without a mover,
 * elements shift by realloc and memmove; with one, they are relocated one by one, the mover
 * destroying its source. Size overflow and failed allocation both end in fatal.
 */
#include "vector.hpp"

#include "fatal.hpp"

#include <stdint.h>

static const char out_of_memory[] = "vector_base::reserve_raw out of memory";

size_t vector_base::bytes_for(size_t count, size_t element_size)
{
	if (element_size && count > SIZE_MAX / element_size)
		fatal(out_of_memory);
	return count * element_size;
}

void vector_base::reserve_raw(size_t bytes, size_t element_size, element_mover mover)
{
	if (usable_bytes() >= bytes)
		return;
	// Rounded up to a multiple of 8, the size must not wrap around.
	if (bytes > SIZE_MAX - 7)
		fatal(out_of_memory);
	size_t block_size = (bytes + 7) & ~static_cast<size_t>(7);
	size_t used = static_cast<size_t>(data_end - data_begin);
	uint8_t* block;
	if (!mover) {
		block = static_cast<uint8_t*>(mem_ops.realloc(this, data_begin, block_size));
		if (!block)
			fatal(out_of_memory);
	} else {
		block = static_cast<uint8_t*>(mem_ops.malloc(this, block_size));
		if (!block)
			fatal(out_of_memory);
		for (size_t offset = 0; offset < used; offset += element_size)
			mover(block + offset, data_begin + offset);
		mem_ops.free(this, data_begin);
	}
	data_begin = block;
	data_end = block + used;
}

uint8_t* vector_base::insert_raw(uint8_t* position, size_t count, size_t element_size, element_mover mover)
{
	size_t gap = bytes_for(count, element_size);
	// Growth may move the block, so the position is kept as an offset.
	size_t offset = static_cast<size_t>(position - data_begin);
	size_t used = static_cast<size_t>(data_end - data_begin);
	if (gap > SIZE_MAX - used)
		fatal(out_of_memory);
	reserve_raw(used + gap, element_size, mover);
	position = data_begin + offset;
	if (!mover) {
		memmove(position + gap, position, static_cast<size_t>(data_end - position));
	} else {
		// Back to front, since the mover needs raw storage: an element lands past the old end or
		// in a slot already vacated.
		for (uint8_t* element = data_end; element != position;) {
			element -= element_size;
			mover(element + gap, element);
		}
	}
	// The gap now counts as elements but is still raw; the caller must fill it.
	data_end += gap;
	return position;
}

uint8_t* vector_base::erase_raw(uint8_t* first, uint8_t* last, size_t element_size, element_mover mover)
{
	if (first == last)
		return first;
	size_t gap = static_cast<size_t>(last - first);
	if (!mover) {
		memmove(first, last, static_cast<size_t>(data_end - last));
	} else {
		// Front to back, into slots that are raw: the caller has destroyed the erased elements,
		// and later slots were vacated by earlier moves.
		for (uint8_t* element = last; element != data_end; element += element_size)
			mover(element - gap, element);
	}
	data_end -= gap;
	return first;
}

void vector_base::free_raw()
{
	mem_ops.free(this, data_begin);
}
