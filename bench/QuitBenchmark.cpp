// How long the program takes to go once it is asked to, while a download waits
// for a server that took the connection and never answers. The wizard is the
// real one, on a real window; the quit is what JUCE's quit does to the message
// loop, and "gone" is the moment the wizard (with its reaper of abandoned
// workers) has been destroyed, which is what the application's shutdown waits
// for before the process ends.
#include "emulator/VirtualMidiPorts.h"
#include "tests/support/ActionWhen.h"
#include "tests/support/HeadlessApplication.h"
#include "update/UpdateWizard.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

namespace
{
// A loopback port whose connections the kernel completes and nobody serves.
class HungServer
{
public:
    HungServer()
    {
        if (!listener.createListener (0, "127.0.0.1"))
            throw std::runtime_error ("cannot listen on the loopback interface");
    }

    juce::String url() const
    {
        return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/UpdateTargets.xml";
    }

private:
    juce::StreamingSocket listener;
};

// How long after the connection the quit comes: long enough for the download
// to sit inside curl's wait.
constexpr int connectedForMs = 300;

enum class Ending
{
    // Cancel on the scan page, then the window closes.
    cancelThenClose,
    // A quit request ends the message loop while the download connects.
    quitWhileConnecting
};

double measureQuitToGoneMs (Ending ending)
{
    HungServer server;
    VirtualMidiPorts ports;
    auto wizard = std::make_unique<UpdateWizard> (
        ports, [&server] { return juce::StringArray{server.url()}; }, [] {});
    wizard->addToDesktop (0);
    wizard->setVisible (true);

    double quitAt = 0;
    auto& page = wizard->getScanPage();
    ActionWhen quit ([&page] { return page.isCurrentlyModal (false); },
                     [&]
                     {
                         juce::Thread::sleep (connectedForMs);
                         quitAt = juce::Time::getMillisecondCounterHiRes();

                         if (ending == Ending::quitWhileConnecting)
                             juce::MessageManager::getInstance()->stopDispatchLoop();
                         else
                             page.exitModalState (0);
                     });

    wizard->nextClicked();
    wizard.reset();
    return juce::Time::getMillisecondCounterHiRes() - quitAt;
}

void quitToGone (benchmark::State& state, Ending ending)
{
    double totalMs = 0;
    double slowestMs = 0;

    for (auto _ : state)
    {
        const auto ms = measureQuitToGoneMs (ending);
        state.SetIterationTime (ms / 1000.0);
        totalMs += ms;
        slowestMs = std::max (slowestMs, ms);
    }

    state.counters["quit_to_gone_ms"] = totalMs / (double)state.iterations();
    state.counters["slowest_ms"] = slowestMs;
}

// A quit ends the message loop for good, so it is measured once and last.
BENCHMARK_CAPTURE (quitToGone, cancelThenClose, Ending::cancelThenClose)
    ->Iterations (3)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (quitToGone, quitWhileConnecting, Ending::quitWhileConnecting)
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

juce::JUCEApplicationBase* createBenchmarkApplication()
{
    return new HeadlessApplication ("Tarnfield quit benchmark");
}
} // namespace

int main (int argc, char** argv)
{
    juce::JUCEApplicationBase::createInstance = &createBenchmarkApplication;
    const juce::ScopedJuceInitialiser_GUI juceGui;

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
