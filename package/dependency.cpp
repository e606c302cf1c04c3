/*
 * Relocates a dependency into raw storage, move-constructing the name, copying the values and
 * destroying the source's name.
 */
#include "dependency.hpp"

#include "placement.hpp"

void dependency_mover(void* destination, void* source)
{
	dependency* from = static_cast<dependency*>(source);
	dependency* to = static_cast<dependency*>(destination);
	placement_new(&to->name) string(static_cast<string&&>(from->name));
	to->value_1 = from->value_1;
	to->value_2 = from->value_2;
	to->value_3 = from->value_3;
	from->name.~string();
}
