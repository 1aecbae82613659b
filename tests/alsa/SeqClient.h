#pragma once

#include <juce_core/juce_core.h>

#include <alsa/asoundlib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/**
    Another client of the ALSA sequencer, made with alsa-lib itself and not through
    the framework: it makes and removes ports as a synth or a DAW would, subscribes
    to ports as aseqdump does and records every message it receives, and sends
    messages (at once, or scheduled on a queue of the sequencer's own timer).

    Received messages are recorded on a thread of the client's own; the rest is
    called from the test's thread.
*/
class SeqClient
{
public:
    struct Received
    {
        double timeMs = 0.0; // high-resolution counter when it was read
        std::vector<juce::uint8> bytes;
    };

    struct Address
    {
        int client = -1, port = -1;
        bool isValid() const { return client >= 0 && port >= 0; }
    };

    explicit SeqClient (const juce::String& name);
    ~SeqClient();

    bool isOpen() const { return handle != nullptr; }
    int clientId() const { return id; }

    /** A port that others can send to (receives) and read from (sends). Returns its number. */
    int createPort (const juce::String& name);
    void deletePort (int port);

    /** The first port, of any client, with this name; invalid when there is none. */
    Address findPort (const juce::String& name) const;

    /** Subscribes one of our ports to another client's port (its messages reach us). */
    bool subscribeFrom (int ourPort, Address from);

    /** Subscribes another client's port to one of our ports (our messages reach it). */
    bool connectTo (int ourPort, Address to);

    /** Sends raw MIDI bytes from one of our ports to its subscribers, at once. */
    void send (int ourPort, std::initializer_list<juce::uint8> bytes);

    /** Sends one-byte messages from our port, each at its time (ms from now),
        scheduled on a queue of the sequencer's timer, so user-space timing plays no
        part. Returns at once; the messages go out while the queue runs.
    */
    void schedule (int ourPort, const std::vector<std::pair<double, juce::uint8>>& messages);

    std::vector<Received> received() const;
    void clearReceived();

    /** Waits until the condition on what was received holds; false after timeoutMs. */
    bool waitFor (std::function<bool (const std::vector<Received>&)> condition, int timeoutMs) const;

private:
    void run();

    snd_seq_t* handle = nullptr;
    int id = -1;
    int queue = -1;
    snd_midi_event_t* encoder = nullptr;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Received> messages;
    std::atomic<bool> quit { false };
    std::thread reader;
};
