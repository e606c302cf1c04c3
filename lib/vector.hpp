#pragma once

#include "forward.hpp"
#include "mem_ops.hpp"
#include "placement.hpp"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Constructs the element at destination (raw storage) from the one at source,
// taking over what it owns, and destroys the one at source.
typedef void (*element_mover)(void* destination, void* source);

// Untyped dynamic array: elements of one size back to back in
// [data_begin, data_end) of one block from mem_ops, the vector being the
// owner; both are null before the first growth. The capacity is the block's
// usable size; storage only grows.
class vector_base {
public:
	void reserve_raw(size_t bytes, size_t element_size, element_mover mover);
	uint8_t* insert_raw(uint8_t* position, size_t count, size_t element_size, element_mover mover);
	uint8_t* erase_raw(uint8_t* first, uint8_t* last, size_t element_size, element_mover mover);
	void free_raw();

	// count * element_size; a product too large for size_t is out of
	// memory, as reserve_raw's fatal stop.
	static size_t bytes_for(size_t count, size_t element_size);

	size_t usable_bytes() { return mem_ops.usable_size(this, data_begin); }

	uint8_t* data_begin;
	uint8_t* data_end;
};

// Element types that cannot be moved by copying their bytes specialise this
// with their mover, before any vector of them is used.
template <typename T>
struct vector_element {
	static constexpr element_mover mover = nullptr;
};

template <typename T>
class vector : public vector_base {
public:
	constexpr vector() : vector_base{nullptr, nullptr} {}

	vector(const T* elements, size_t count) : vector() { insert(end(), elements, elements + count); }

	vector(const vector& other) : vector() { insert(end(), other.begin(), other.end()); }

	// The new vector is empty while mem_ops hears of the move.
	vector(vector&& other) : vector()
	{
		mem_ops.on_move(this, &other);
		data_begin = other.data_begin;
		data_end = other.data_end;
		other.data_begin = nullptr;
		other.data_end = nullptr;
	}

	vector& operator=(const vector& other)
	{
		if (&other != this) {
			erase(begin(), end());
			insert(end(), other.begin(), other.end());
		}
		return *this;
	}

	~vector()
	{
		erase(begin(), end());
		free_raw();
	}

	T* begin() { return reinterpret_cast<T*>(data_begin); }
	T* end() { return reinterpret_cast<T*>(data_end); }
	const T* begin() const { return reinterpret_cast<const T*>(data_begin); }
	const T* end() const { return reinterpret_cast<const T*>(data_end); }
	T* data() { return begin(); }
	const T* data() const { return begin(); }
	size_t size() const { return static_cast<size_t>(data_end - data_begin) / sizeof(T); }
	bool empty() const { return data_end == data_begin; }
	T& operator[](size_t index) { return begin()[index]; }
	const T& operator[](size_t index) const { return begin()[index]; }
	T& back() { return end()[-1]; }

	size_t capacity() { return usable_bytes() / sizeof(T); }

	void reserve(size_t count) { reserve_raw(bytes_for(count, sizeof(T)), sizeof(T), mover); }

	void push_back(const T& value)
	{
		size_t count = size();
		// Twice the count, at least one element; a doubling too large for
		// size_t is out of memory.
		if (count == capacity())
			reserve_raw(count ? bytes_for(count, 2 * sizeof(T)) : sizeof(T), sizeof(T), mover);
		placement_new(data_end) T(value);
		data_end += sizeof(T);
	}

	T* erase(T* first, T* last)
	{
		if (!__has_trivial_destructor(T))
			for (T* element = first; element != last; ++element)
				element->~T();
		return reinterpret_cast<T*>(erase_raw(reinterpret_cast<uint8_t*>(first),
						      reinterpret_cast<uint8_t*>(last), sizeof(T), mover));
	}

	// New elements are zero bytes.
	void resize(size_t count)
	{
		size_t current = size();
		if (count < current) {
			erase(begin() + count, end());
		} else if (count > current) {
			uint8_t* gap = insert_raw(data_end, count - current, sizeof(T), mover);
			memset(gap, 0, (count - current) * sizeof(T));
		}
	}

	T* insert(T* position, size_t count, const T& value)
	{
		if (count == 0)
			return position;
		T* gap = gap_at(position, count);
		for (size_t index = 0; index < count; ++index)
			placement_new(gap + index) T(value);
		return gap;
	}

	// The range must not lie inside this vector.
	T* insert(T* position, const T* first, const T* last)
	{
		if (first == last)
			return position;
		size_t count = static_cast<size_t>(last - first);
		T* gap = gap_at(position, count);
		for (size_t index = 0; index < count; ++index)
			placement_new(gap + index) T(first[index]);
		return gap;
	}

private:
	static constexpr element_mover mover = vector_element<T>::mover;

	T* gap_at(T* position, size_t count)
	{
		return reinterpret_cast<T*>(insert_raw(reinterpret_cast<uint8_t*>(position), count, sizeof(T), mover));
	}
};
