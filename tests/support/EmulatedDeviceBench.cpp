#include "tests/support/EmulatedDeviceBench.h"

#include <gtest/gtest.h>

EmulatedDeviceBench::EmulatedDeviceBench (const EmulatedDeviceConfig& config)
    : device (config), product (productFor (config))
{
    device.plugInto (ports, portName);
}

EmulatedDeviceBench::~EmulatedDeviceBench()
{
    device.detach();
}

ProductInfo EmulatedDeviceBench::productFor (const EmulatedDeviceConfig& config)
{
    ProductInfo product;
    product.name = "Emulated Product";
    product.brand = config.longManufacturerId ? BrandCode::Strella : BrandCode::Quenby;
    product.familyId = config.familyId;
    product.productId = config.productId;
    product.updateProductId = config.updateProductId;
    product.ports.push_back ({ portName, 1 });
    return product;
}

std::unique_ptr<MidiTargetDevice> EmulatedDeviceBench::makeTarget()
{
    auto target = std::make_unique<MidiTargetDevice> (product, ports);
    target->setPortIndexes (ports.getInputNames().indexOf (portName), ports.getOutputNames().indexOf (portName));
    return target;
}

std::unique_ptr<MidiTargetDevice> EmulatedDeviceBench::makeIdentifiedTarget()
{
    auto target = makeTarget();
    EXPECT_TRUE (target->identify());
    device.clearLog();
    return target;
}
