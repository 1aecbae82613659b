#pragma once

#include "LinkSession.h"

#include <atomic>
#include <memory>

/**
    The Link session over the network (the Ableton Link protocol, peers found by
    multicast on the local network). Created disabled: nothing goes on the network
    until `setEnabled (true)`.
*/
class NetworkLinkSession : public LinkSession
{
public:
    explicit NetworkLinkSession (double initialTempo = 120.0);
    ~NetworkLinkSession() override;

    void setEnabled (bool shouldBeEnabled) override;
    bool isEnabled() const override;
    void setStartStopSyncEnabled (bool shouldBeEnabled) override;
    bool isStartStopSyncEnabled() const override;
    int numPeers() const override;
    double currentTempo() const override;
    Timeline captureOnEngineThread() override;
    Timeline captureOnAppThread() override;
    void setTempo (double bpm) override;
    Timeline requestStart() override;
    void requestStop() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    std::atomic<double> tempoNow;
    std::atomic<int> peers { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NetworkLinkSession)
};
