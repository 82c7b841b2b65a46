/*
 * Reads what the host offers at instantiation. find walks the null-terminated feature array by
 * URI. maxBlockLength uses it to fetch the URID map and the options list, maps the buffer-size and
 * atom URIs, and scans the options for a usable maximum or nominal block length. It returns 0 when
 * the host gives too little to read them.
 */
#include "Lv2Features.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <cstring>

namespace lv2Features
{
const void* find(const LV2_Feature* const* features, const char* uri)
{
    if (features == nullptr)
        return nullptr;

    // The array ends with a null pointer, and the first feature whose URI matches wins.
    for (auto* const* feature = features; *feature != nullptr; ++feature)
        if (std::strcmp((*feature)->URI, uri) == 0)
            return (*feature)->data;

    return nullptr;
}

namespace
{
// An option's value as a positive whole number, or 0 when it is not an Int or Long.
int positiveIntegerValue(const LV2_Options_Option& option, LV2_URID intType, LV2_URID longType)
{
    long long value = 0;
    // The size checks keep a value of another width from being read; an option of any other type
    // leaves value at 0.
    if (option.type == intType && option.size == sizeof(int32_t))
        value = *static_cast<const int32_t*>(option.value);
    else if (option.type == longType && option.size == sizeof(int64_t))
        value = *static_cast<const int64_t*>(option.value);

    // 1 << 20 is 1048576 frames. A zero, negative or larger value gives 0, so the caller falls
    // back; for example, a Long of 2000000 gives 0.
    constexpr long long largestBlock = 1 << 20;
    return value > 0 && value <= largestBlock ? (int)value : 0;
}
} // namespace

int maxBlockLength(const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*>(find(features, LV2_URID__map));
    const auto* options =
        static_cast<const LV2_Options_Option*>(find(features, LV2_OPTIONS__options));
    if (map == nullptr || options == nullptr)
        return 0;

    const LV2_URID maxKey = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID nominalKey = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
    const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
    const LV2_URID longType = map->map(map->handle, LV2_ATOM__Long);

    int nominal = 0;
    // The options list ends with an entry whose key is 0. A valid maximum returns at once, even if
    // a nominal length comes later. A later nominal entry overwrites an earlier one, even with 0.
    for (const auto* option = options; option->key != 0; ++option)
    {
        if (option->key == maxKey)
        {
            if (const int value = positiveIntegerValue(*option, intType, longType); value > 0)
                return value;
        }
        else if (option->key == nominalKey)
        {
            nominal = positiveIntegerValue(*option, intType, longType);
        }
    }
    // Reached only without a valid maximum: a lone nominal 512 gives 512, and nothing gives 0.
    return nominal;
}
} // namespace lv2Features
