#pragma once

#include "catalogue/ProductInfo.h"

#include <vector>

// The catalogue: every product of the targets file, in document order.
using TargetsInfo = std::vector<ProductInfo>;
