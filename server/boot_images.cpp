/*
 * Scans up to the record with a null arch; a later duplicate wins, even if its size then yields
 * null.
 */
#include "boot_images.hpp"

#include <string.h>

const boot_image* find_boot_image(const boot_image* table, const string& name)
{
	const boot_image* found = nullptr;
	for (const boot_image* record = table; record->arch; ++record)
		if (strlen(record->arch) == name.size() && memcmp(record->arch, name.data(), name.size()) == 0)
			found = record;
	if (!found || int32_t(found->size) <= 0)
		return nullptr;
	return found;
}
