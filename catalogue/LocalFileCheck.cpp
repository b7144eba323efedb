/*
 * Decides whether a file may be read as a plain file. std::filesystem::status follows links and
 * sorts out missing files, errors, folders and other special files. Only a regular file is then
 * opened with JUCE to see that it can be read.
 */
#include "catalogue/LocalFileCheck.h"

#include <filesystem>

juce::String LocalFileCheck::findProblem (const juce::File& file)
{
    std::error_code error;
    const auto status =
        std::filesystem::status (std::filesystem::u8path (file.getFullPathName().toRawUTF8()), error);

    // Checked first, so a missing file gets this message whatever error status has set.
    if (status.type() == std::filesystem::file_type::not_found)
        return "it does not exist";

    if (error)
        return juce::String (error.message());

    if (status.type() == std::filesystem::file_type::directory)
        return "it is a folder";

    if (status.type() != std::filesystem::file_type::regular)
        return "it is not a regular file";

    // Opening shows read permission, which status does not check.
    juce::FileInputStream stream (file);

    if (stream.failedToOpen())
        return stream.getStatus().getErrorMessage().isNotEmpty() ? stream.getStatus().getErrorMessage()
                                                                 : juce::String ("it cannot be opened");

    return {};
}
