#include "QuitOnSignal.h"

#include "core/ExitSignals.h"

QuitOnSignal::QuitOnSignal (std::function<void (int)> callback)
    : onSignal (std::move (callback))
{
    // Only the Linux message loop watches file descriptors; elsewhere the signals
    // keep their default action rather than being caught with nobody to act on them.
#if JUCE_LINUX || JUCE_BSD
    active = ExitSignals::install();

    if (active)
        juce::LinuxEventLoop::registerFdCallback (ExitSignals::readFd(), [this] (int)
                                                  { pipeReadable(); });
#endif
}

QuitOnSignal::~QuitOnSignal()
{
#if JUCE_LINUX || JUCE_BSD
    if (active)
        juce::LinuxEventLoop::unregisterFdCallback (ExitSignals::readFd());
#endif
}

void QuitOnSignal::pipeReadable()
{
    ExitSignals::drain();
    const auto signal = ExitSignals::received();

    if (signal == 0 || called)
        return;

    called = true;

    if (onSignal != nullptr)
        onSignal (signal);
}
