#include "bench/EmulatedDeviceLink.h"

namespace
{
ProductInfo productFor (const EmulatedDeviceConfig& config)
{
    ProductInfo product;
    product.name = "Emulated Product";
    product.brand = config.longManufacturerId ? BrandCode::Strella : BrandCode::Quenby;
    product.familyId = config.familyId;
    product.productId = config.productId;
    product.updateProductId = config.updateProductId;
    product.ports.push_back ({EmulatedDeviceLink::portName, 1});
    return product;
}
} // namespace

EmulatedDeviceConfig EmulatedDeviceLink::plainConfig()
{
    return EmulatedDeviceConfig::quenby (0x21, 0x05, 0x15);
}

EmulatedDeviceLink::EmulatedDeviceLink (const EmulatedDeviceConfig& config)
    : ports (cables)
    , device (config)
    , product (productFor (config))
{
    device.plugInto (cables, portName);
}

std::unique_ptr<MidiTargetDevice> EmulatedDeviceLink::makeTarget()
{
    auto target = std::make_unique<MidiTargetDevice> (product, ports);
    target->setPortIndexes (ports.getInputNames().indexOf (portName),
                            ports.getOutputNames().indexOf (portName));
    return target;
}
