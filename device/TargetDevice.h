#pragma once

#include "catalogue/ProductInfo.h"
#include "reporting/ProgressReporter.h"
#include "reporting/StatusReporter.h"

#include <juce_core/juce_core.h>

// An updatable device found by the port scan. It keeps its own copy of the
// catalogue product it answered to, so it outlives the catalogue.
class TargetDevice
{
public:
    explicit TargetDevice (const ProductInfo& product)
        : product (product)
    {
    }
    virtual ~TargetDevice() = default;

    // The version text the device reported; empty while it waits for an update.
    virtual juce::String getFirmwareVersion() const = 0;

    // 1 when version text a is newer than b, -1 when older, 0 when equal.
    virtual int compareVersions (const juce::String& a, const juce::String& b) const = 0;

    // The name the device reported; may be empty.
    virtual juce::String getDeviceName() const = 0;

    // True when the device answered in its update mode.
    virtual bool isWaitingForUpdate() const = 0;

    // Writes the image into the device; blocks for the whole update and throws
    // the exception that stopped it. The caller keeps `image` alive meanwhile.
    virtual void updateFirmware (juce::InputStream& image, StatusReporter* status,
                                 ProgressReporter* progress) = 0;

    // The device's own copy of its catalogue product.
    const ProductInfo& getProduct() const noexcept { return product; }

private:
    const ProductInfo product;

    JUCE_DECLARE_NON_COPYABLE (TargetDevice)
};
