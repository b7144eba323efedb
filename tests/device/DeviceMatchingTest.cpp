/*
 * Tests the device-matching helpers against a StubDevice. The stub's name, installed version and
 * update-mode flag are set by hand, and it compares versions with FirmwareVersion::compare.
 * buildDeviceDisplayName joins the product name, an optional quoted device name, and either the
 * installed version or the update-mode note. findLatestNewerRevision and buildVersionList in
 * latest-only mode must agree: both give nothing, or both point at the same single revision. In
 * all-versions mode, buildVersionList lists every revision in file order, duplicates included, and
 * returns an empty list rather than none.
 */
#include "device/DeviceMatching.h"
#include "device/FirmwareVersion.h"

#include <gtest/gtest.h>

namespace
{
// Reports fixed values and leaves updateFirmware empty, since these tests only read the device.
class StubDevice final : public TargetDevice
{
public:
    StubDevice (const ProductInfo& product, juce::String name, juce::String version, bool waiting)
        : TargetDevice (product)
        , name (std::move (name))
        , version (std::move (version))
        , waiting (waiting)
    {
    }

    juce::String getFirmwareVersion() const override { return version; }
    int compareVersions (const juce::String& a, const juce::String& b) const override
    {
        return FirmwareVersion::compare (a, b);
    }
    juce::String getDeviceName() const override { return name; }
    bool isWaitingForUpdate() const override { return waiting; }
    void updateFirmware (juce::InputStream&, StatusReporter*, ProgressReporter*) override {}

private:
    juce::String name, version;
    bool waiting;
};

// Makes product "Q-9" with one revision per string, in the order given. Each revision's second
// field is built from its 1-based position, and the other three fields stay empty.
ProductInfo productWithRevisions (std::initializer_list<const char*> versions)
{
    ProductInfo product;
    product.name = "Q-9";
    for (auto* v : versions)
        product.revisions.push_back (
            {v, "2026-01-0" + juce::String (product.revisions.size() + 1), "", "", ""});
    return product;
}

TEST (DeviceMatchingTest, DisplayNameShowsNameVersionAndUpdateMode)
{
    const auto product = productWithRevisions ({});
    struct Case
    {
        const char* name;
        const char* version;
        bool waiting;
        const char* expected;
    } const cases[] = {
        {"", "", true, "Q-9 (waiting for update)"},
        {"Studio A", "", true, "Q-9 \"Studio A\" (waiting for update)"},
        {"", "1.23", false, "Q-9 (at version 1.23)"},
        {"Studio A", "1.23", false, "Q-9 \"Studio A\" (at version 1.23)"},
    };

    // Each display name is built from a temporary stub. An empty name adds no quotes, and the
    // waiting flag picks the update-mode note over the version.
    for (const auto& c : cases)
        EXPECT_EQ (buildDeviceDisplayName (StubDevice (product, c.name, c.version, c.waiting)),
                   juce::String (c.expected));
}

struct LatestNewerCase
{
    std::initializer_list<const char*> revisions;
    const char* deviceVersion;
    bool waiting;
    // This is a position in the product's revision list, not a version.
    int expectedIndex; // -1: no update
};

TEST (DeviceMatchingTest, LatestNewerModeOffersTheNewestRevisionOnlyWhenNewer)
{
    const LatestNewerCase cases[] = {
        {{"1.2", "1.10", "1.9"}, "1.2", false, 1},
        {{"2.0", "2.00"}, "1.0", false, 0},  // equal versions: the first in the file
        {{"1.0", "1.05"}, "1.5", false, -1}, // 1.05 reads as minor 5: not newer
        {{"1.0", "1.50"}, "1.5", false, 1},
        {{"1.0", "0.9"}, "1.0", false, -1},
        {{}, "1.0", false, -1},
        {{"1.0", "2.1", "Unspecified"}, "", true, 1}, // nothing installed: newest readable one
        {{"3.0"}, "A3", false, -1},                   // unreadable device version: no guess
    };

    for (const auto& c : cases)
    {
        const StubDevice device (productWithRevisions (c.revisions), "", c.deviceVersion, c.waiting);
        const auto* latest = findLatestNewerRevision (device);
        // The second argument true asks for the latest-only list, which must match
        // findLatestNewerRevision in every case.
        const auto list = buildVersionList (device, true);

        if (c.expectedIndex < 0)
        {
            EXPECT_EQ (latest, nullptr) << c.deviceVersion;
            EXPECT_FALSE (list.has_value());
        }
        else
        {
            // Compares addresses, so the result must be the product's own entry, not a copy of it.
            EXPECT_EQ (latest, &device.getProduct().revisions[(size_t)c.expectedIndex]) << c.deviceVersion;
            ASSERT_TRUE (list.has_value());
            EXPECT_EQ (*list, VersionList{latest});
        }
    }
}

TEST (DeviceMatchingTest, AllVersionsModeListsEveryRevisionInFileOrder)
{
    // 0.5 appears twice and 0.5 is below the device's 1.5, yet all four are listed. This mode
    // filters nothing.
    const StubDevice device (productWithRevisions ({"1.9", "0.5", "1.10", "0.5"}), "", "1.5", false);
    const auto list = buildVersionList (device, false);

    ASSERT_TRUE (list.has_value());
    ASSERT_EQ (list->size(), 4u);
    for (size_t i = 0; i < list->size(); ++i)
        EXPECT_EQ ((*list)[i], &device.getProduct().revisions[i]);

    // A product without revisions still gets a list, only an empty one.
    const StubDevice withoutRevisions (productWithRevisions ({}), "", "1.5", false);
    const auto empty = buildVersionList (withoutRevisions, false);
    ASSERT_TRUE (empty.has_value());
    EXPECT_TRUE (empty->empty());
}
} // namespace
