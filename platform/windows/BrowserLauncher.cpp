#include "platform/BrowserLauncher.h"

#include <windows.h>

#include <shellapi.h>

bool BrowserLauncher::open (const juce::String& address)
{
    // The address alone, as the file to open with its protocol's handler: no
    // parameters, no working folder, nothing a command interpreter reads.
    // Values of 32 and below are errors.
    const auto result =
        ShellExecuteW (nullptr, L"open", address.toWideCharPointer(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR> (result) > 32;
}
