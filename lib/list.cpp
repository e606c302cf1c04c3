/*
 * Links nodes into and out of a ring closed by a sentinel, so that linking and unlinking need no
 * special case for an empty list or for either end.
 */
#include "list.hpp"

#include "fatal.hpp"

list_base::list_base()
{
	sentinel = static_cast<list_node*>(malloc_or_fatal(sizeof(list_node), "list::list out of memory"));
	sentinel->next = sentinel;
	sentinel->prev = sentinel;
}

list_base::~list_base()
{
	// Null after a move, which free accepts.
	free(sentinel);
}

list_node* list_base::link_before(list_node* position, list_node* node)
{
	node->next = position;
	node->prev = position->prev;
	position->prev->next = node;
	position->prev = node;
	return node;
}

list_node* list_base::unlink_range(list_node* first, list_node* last)
{
	// Takes out first up to but not including last. Links inside the range stay intact, so the
	// caller can still walk it from first to last.
	first->prev->next = last;
	last->prev = first->prev;
	return last;
}

list_node* list_base::unlink(list_node* node)
{
	list_node* following = node->next;
	node->prev->next = following;
	following->prev = node->prev;
	return following;
}

size_t list_base::size() const
{
	size_t count = 0;
	for (list_node* walk = sentinel->next; walk != sentinel; walk = walk->next)
		++count;
	return count;
}
