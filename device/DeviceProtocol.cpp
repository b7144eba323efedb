/*
 * Looks a product up in the quirk table. A quirk applies only when brand, family ID and product ID
 * all match one entry carrying that quirk.
 */
#include "device/DeviceProtocol.h"

#include <algorithm>
#include <iterator>

bool DeviceProtocol::hasQuirk (const ProductInfo& product, Quirk quirk) noexcept
{
    return std::any_of (std::begin (quirkTable), std::end (quirkTable),
                        [&] (const QuirkEntry& entry)
                        {
                            return entry.quirk == quirk && entry.brand == product.brand &&
                                   entry.familyId == product.familyId && entry.productId == product.productId;
                        });
}
