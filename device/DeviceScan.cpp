#include "device/DeviceScan.h"

FoundDevices scanForDevices (const TargetsInfo& products, MidiPortSystem& ports,
                             const std::function<bool()>& shouldStop)
{
    const auto inputNames = ports.getInputNames();
    const auto outputNames = ports.getOutputNames();
    FoundDevices found;

    for (const auto& product : products)
    {
        if (product.brand == BrandCode::Unknown)
            continue;

        for (const auto& port : product.ports)
        {
            // One pair of skip counters per entry: the output counter is not
            // reset when the input loop moves on, so only the first matching
            // input skips outputs. 64-bit, since a count may be any int32.
            int64_t inputsToSkip = port.count;
            int64_t outputsToSkip = port.count;

            for (int input = 0; input < inputNames.size(); ++input)
            {
                if (!inputNames[input].contains (port.name) || inputsToSkip-- > 1)
                    continue;

                for (int output = 0; output < outputNames.size(); ++output)
                {
                    if (!outputNames[output].contains (port.name) || outputsToSkip-- > 1)
                        continue;

                    if (shouldStop && shouldStop())
                        return found;

                    auto device = std::make_unique<MidiTargetDevice> (product, ports);
                    device->setPortIndexes (input, output);

                    if (device->identify())
                        found.push_back (std::move (device));
                }
            }
        }
    }

    return found;
}
