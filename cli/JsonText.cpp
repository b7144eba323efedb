#include "cli/JsonText.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace
{
nlohmann::ordered_json toJson (const juce::var& value)
{
    if (value.isBool())
        return (bool)value;

    if (value.isInt() || value.isInt64())
        return (juce::int64)value;

    if (value.isDouble())
    {
        const auto number = (double)value;
        return std::isfinite (number) ? nlohmann::ordered_json (number) : nlohmann::ordered_json();
    }

    if (value.isString())
        return value.toString().toStdString();

    if (const auto* array = value.getArray())
    {
        auto json = nlohmann::ordered_json::array();
        for (const auto& element : *array)
            json.push_back (toJson (element));
        return json;
    }

    if (auto* object = value.getDynamicObject())
    {
        auto json = nlohmann::ordered_json::object();
        for (const auto& property : object->getProperties())
            json[property.name.toString().toStdString()] = toJson (property.value);
        return json;
    }

    return nullptr;
}
} // namespace

std::string JsonText::toText (const juce::var& document)
{
    // A text that is not valid UTF-8 would otherwise throw; it shows up with
    // U+FFFD in place of the bytes that could not be read.
    return toJson (document).dump (2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}
