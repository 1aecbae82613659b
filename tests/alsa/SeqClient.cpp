/*
 * Plays the part of another MIDI program on the ALSA sequencer for the tests. The constructor
 * opens the connection and starts a reader thread, which decodes incoming events into MIDI bytes
 * and appends them to a list under the mutex; the test's thread waits on that list or copies it.
 * Outgoing bytes pass through one shared encoder and leave either at once or on a queue that the
 * sequencer plays in its own time. Ports have to be created before they can be subscribed or sent
 * from. If opening fails, the handle stays null and no thread starts.
 */
#include "SeqClient.h"

#include <poll.h>

SeqClient::SeqClient (const juce::String& name)
{
    // Non-blocking mode lets the reader drain its input and return to checking `quit`; it is also
    // why output can answer -EAGAIN, which `schedule` retries.
    if (snd_seq_open (&handle, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
    {
        handle = nullptr;
        return;
    }

    snd_seq_set_client_name (handle, name.toRawUTF8());
    id = snd_seq_client_id (handle);
    snd_midi_event_new (256, &encoder);
    reader = std::thread ([this] { run(); });
}

SeqClient::~SeqClient()
{
    // The reader uses the handle until it returns, so it is joined before anything is freed.
    quit = true;
    if (reader.joinable())
        reader.join();
    if (encoder != nullptr)
        snd_midi_event_free (encoder);
    if (handle != nullptr)
        snd_seq_close (handle);
}

int SeqClient::createPort (const juce::String& name)
{
    return snd_seq_create_simple_port (handle, name.toRawUTF8(),
                                       SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ
                                           | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
}

void SeqClient::deletePort (int port)
{
    snd_seq_delete_simple_port (handle, port);
}

SeqClient::Address SeqClient::findPort (const juce::String& name) const
{
    snd_seq_client_info_t* clientInfo;
    snd_seq_port_info_t* portInfo;
    snd_seq_client_info_alloca (&clientInfo);
    snd_seq_port_info_alloca (&portInfo);

    // The queries step to the next higher number, so -1 makes them begin at 0, for the clients and
    // again for each client's ports.
    snd_seq_client_info_set_client (clientInfo, -1);
    while (snd_seq_query_next_client (handle, clientInfo) >= 0)
    {
        const auto client = snd_seq_client_info_get_client (clientInfo);
        snd_seq_port_info_set_client (portInfo, client);
        snd_seq_port_info_set_port (portInfo, -1);
        while (snd_seq_query_next_port (handle, portInfo) >= 0)
            if (juce::String (snd_seq_port_info_get_name (portInfo)) == name)
                return { client, snd_seq_port_info_get_port (portInfo) };
    }
    return {};
}

bool SeqClient::subscribeFrom (int ourPort, Address from)
{
    return snd_seq_connect_from (handle, ourPort, from.client, from.port) >= 0;
}

bool SeqClient::connectTo (int ourPort, Address to)
{
    return snd_seq_connect_to (handle, ourPort, to.client, to.port) >= 0;
}

void SeqClient::send (int ourPort, std::initializer_list<juce::uint8> bytes)
{
    snd_seq_event_t event;
    snd_seq_ev_clear (&event);
    snd_midi_event_reset_encode (encoder);

    for (auto b : bytes)
    {
        // The encoder returns 1 only for the byte that completes a message: 0x92, 64, 90 gives 0,
        // 0, 1, so one event goes out.
        if (snd_midi_event_encode_byte (encoder, b, &event) == 1)
        {
            snd_seq_ev_set_source (&event, (unsigned char) ourPort);
            snd_seq_ev_set_subs (&event);
            snd_seq_ev_set_direct (&event);
            snd_seq_event_output_direct (handle, &event);
            snd_seq_ev_clear (&event);
        }
    }
}

void SeqClient::schedule (int ourPort, const std::vector<std::pair<double, juce::uint8>>& toSend)
{
    if (queue < 0)
        queue = snd_seq_alloc_named_queue (handle, "pelmora-test");

    // The queue's time starts again at 0 for this script.
    snd_seq_stop_queue (handle, queue, nullptr);
    snd_seq_drain_output (handle);
    snd_seq_control_queue (handle, queue, SND_SEQ_EVENT_SETPOS_TIME, 0, nullptr);
    snd_seq_start_queue (handle, queue, nullptr);
    snd_seq_drain_output (handle);

    for (auto& [ms, byte] : toSend)
    {
        snd_seq_event_t event;
        snd_seq_ev_clear (&event);
        snd_midi_event_reset_encode (encoder);
        // Each script entry has to be a whole one-byte message, such as 0xf8; any other byte is
        // skipped.
        if (snd_midi_event_encode_byte (encoder, byte, &event) != 1)
            continue;

        snd_seq_real_time_t at;
        // Splits the time into whole seconds and the rest: 1250.5 ms becomes 1 s and 250500000 ns.
        at.tv_sec = (unsigned int) (ms / 1000.0);
        at.tv_nsec = (unsigned int) ((ms - at.tv_sec * 1000.0) * 1.0e6);
        snd_seq_ev_set_source (&event, (unsigned char) ourPort);
        snd_seq_ev_set_subs (&event);
        snd_seq_ev_schedule_real (&event, queue, 0, &at);

        // The output buffer is small: drain whenever it is full.
        while (snd_seq_event_output (handle, &event) == -EAGAIN)
        {
            snd_seq_drain_output (handle);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    // Returns once the events are handed over, not once they are played, so callers must wait for
    // their arrival.
    while (snd_seq_drain_output (handle) == -EAGAIN)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

std::vector<SeqClient::Received> SeqClient::received() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return messages;
}

void SeqClient::clearReceived()
{
    const std::lock_guard<std::mutex> lock (mutex);
    messages.clear();
}

// The condition runs with the mutex held, so it must not call `received` or `clearReceived`, which
// would deadlock. It is tested before the first wait, and at a timeout its final value is
// returned.
bool SeqClient::waitFor (std::function<bool (const std::vector<Received>&)> condition, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock (mutex);
    return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return condition (messages); });
}

void SeqClient::run()
{
    snd_midi_event_t* decoder = nullptr;
    snd_midi_event_new (256, &decoder);
    snd_midi_event_no_status (decoder, 1); // every message with its status byte

    const auto count = snd_seq_poll_descriptors_count (handle, POLLIN);
    std::vector<pollfd> fds ((size_t) count);
    snd_seq_poll_descriptors (handle, fds.data(), (unsigned int) count, POLLIN);

    while (! quit)
    {
        // The 20 ms limit bounds how long an idle reader takes to notice `quit`.
        if (poll (fds.data(), (nfds_t) count, 20) <= 0)
            continue;

        snd_seq_event_t* event = nullptr;
        while (snd_seq_event_input (handle, &event) >= 0 && event != nullptr)
        {
            unsigned char buffer[256];
            const auto n = snd_midi_event_decode (decoder, buffer, sizeof (buffer), event);
            snd_midi_event_reset_decode (decoder);

            // Events with no MIDI form, such as subscription notices, give an error here and are
            // not recorded.
            if (n > 0)
            {
                const std::lock_guard<std::mutex> lock (mutex);
                messages.push_back ({ juce::Time::getMillisecondCounterHiRes(), { buffer, buffer + n } });
            }
            changed.notify_all();
        }
    }

    snd_midi_event_free (decoder);
}
