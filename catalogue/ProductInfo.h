#pragma once

#include "catalogue/BrandCode.h"
#include "catalogue/PortInfo.h"
#include "catalogue/RevisionInfo.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// One updatable product of the catalogue. Copies are deep: every found device
// keeps its own copy, so devices outlive the catalogue they were found with.
struct ProductInfo
{
    juce::String name;
    int32_t productId = 0;
    int32_t updateProductId = 0;
    uint8_t familyId = 0;
    BrandCode brand = BrandCode::Unknown;
    juce::String specialPreInstructions;
    std::vector<RevisionInfo> revisions;
    std::vector<PortInfo> ports;
};
