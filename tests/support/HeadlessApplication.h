#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An application object that does nothing, for programs that drive real
// windows themselves (the GUI test suites, GUI benchmarks). JUCE installs its
// X error handlers only for what it takes to be a standalone application;
// without them the first window on a bare X server can die on a harmless
// error. An application factory returning one of these is what it looks for.
class HeadlessApplication : public juce::JUCEApplicationBase
{
public:
    explicit HeadlessApplication (const juce::String& nameToShow)
        : name (nameToShow)
    {
    }

    const juce::String getApplicationName() override { return name; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override {}
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}

private:
    const juce::String name;
};
