/*
 * Builds ready-made device identities and turns a configuration into a catalogue product. The
 * quenby and strella presets differ only in manufacturer ID and form, and both go through withIds,
 * so every other field keeps its default.
 */
#include "emulator/EmulatedDeviceConfig.h"
#include "device/DeviceProtocol.h"

namespace
{
// Starts from a default config, so device ID, texts, version, block size and writable regions stay
// at their defaults; only the five identity fields are set.
EmulatedDeviceConfig withIds (uint16_t manufacturerId, bool longForm, uint8_t familyId, uint8_t productId,
                              uint8_t updateProductId)
{
    EmulatedDeviceConfig config;
    config.manufacturerId = manufacturerId;
    config.longManufacturerId = longForm;
    config.familyId = familyId;
    config.productId = productId;
    config.updateProductId = updateProductId;
    return config;
}
} // namespace

EmulatedDeviceConfig EmulatedDeviceConfig::quenby (uint8_t familyId, uint8_t productId,
                                                   uint8_t updateProductId)
{
    return withIds (DeviceProtocol::quenbyManufacturerId, false, familyId, productId, updateProductId);
}

EmulatedDeviceConfig EmulatedDeviceConfig::strella (uint8_t familyId, uint8_t productId,
                                                    uint8_t updateProductId)
{
    return withIds (DeviceProtocol::strellaManufacturerId, true, familyId, productId, updateProductId);
}

ProductInfo EmulatedDeviceConfig::toProduct (const juce::String& portName) const
{
    ProductInfo product;
    product.name = "Emulated Product";
    // The brand follows the long-form flag, not manufacturerId, so a long-form config reads as
    // Strella whatever its ID.
    product.brand = longManufacturerId ? BrandCode::Strella : BrandCode::Quenby;
    product.familyId = familyId;
    product.productId = productId;
    product.updateProductId = updateProductId;
    product.ports.push_back ({portName, 1});
    return product;
}
