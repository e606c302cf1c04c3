#pragma once

#include "fatal.hpp"
#include "forward.hpp"
#include "placement.hpp"

#include <stddef.h>
#include <stdlib.h>

// Every node begins with these two links; the sentinel is just the links.
struct list_node {
	list_node* next;
	list_node* prev;
};

// Circular doubly linked list around a heap sentinel. The list only links and
// unlinks; whoever uses it makes, destroys and frees the nodes, and the list
// stores no count.
class list_base {
public:
	list_base();
	list_base(list_base&& other) : sentinel(other.sentinel) { other.sentinel = nullptr; }
	list_base(const list_base&) = delete;
	list_base& operator=(const list_base&) = delete;
	// Frees the sentinel only: nodes still linked stay as they are.
	~list_base();

	list_node* link_before(list_node* position, list_node* node);
	list_node* unlink_range(list_node* first, list_node* last);
	list_node* unlink(list_node* node);
	size_t size() const;

	list_node* first() const { return sentinel->next; }
	list_node* end_node() const { return sentinel; }
	bool empty() const { return sentinel->next == sentinel; }

protected:
	list_node* sentinel;
};

// A list whose nodes carry one value each. Nodes come from the system
// allocator directly.
template <typename T>
class list : public list_base {
public:
	struct node : list_node {
		T value;
	};

	class iterator {
	public:
		explicit iterator(list_node* at) : at(at) {}
		T& operator*() const { return static_cast<node*>(at)->value; }
		T* operator->() const { return &static_cast<node*>(at)->value; }
		iterator& operator++()
		{
			at = at->next;
			return *this;
		}
		bool operator==(const iterator& other) const { return at == other.at; }
		bool operator!=(const iterator& other) const { return at != other.at; }

	private:
		list_node* at;
	};

	list() = default;
	list(list&& other) = default;

	iterator begin() const { return iterator(first()); }
	iterator end() const { return iterator(end_node()); }
	T& front() const { return static_cast<node*>(first())->value; }

	void push_back(T&& value) { link_before(sentinel, make_node(static_cast<T&&>(value))); }
	void push_back(const T& value) { link_before(sentinel, make_node(value)); }

	// The list must not be empty.
	void pop_front()
	{
		list_node* taken = first();
		unlink(taken);
		destroy_node(taken);
	}

	void clear()
	{
		list_node* walk = first();
		unlink_range(walk, sentinel);
		while (walk != sentinel) {
			list_node* next = walk->next;
			destroy_node(walk);
			walk = next;
		}
	}

	static void destroy_node(list_node* base)
	{
		node* item = static_cast<node*>(base);
		item->value.~T();
		free(item);
	}

private:
	template <typename V>
	static node* make_node(V&& value)
	{
		node* item = static_cast<node*>(malloc_or_fatal(sizeof(node), "list::push_back out of memory"));
		placement_new(&item->value) T(static_cast<V&&>(value));
		return item;
	}
};
