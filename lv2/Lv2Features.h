#pragma once

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

// Reading what an LV2 host offers at instantiation.
namespace lv2Features
{
// The data of the feature with this URI, or null when the host does not offer it.
const void* find(const LV2_Feature* const* features, const char* uri);

// The host's bufsz:maxBlockLength option (or nominalBlockLength when no maximum is given), or 0
// when it names none or gives no URID map to read the options with.
int maxBlockLength(const LV2_Feature* const* features);
} // namespace lv2Features
