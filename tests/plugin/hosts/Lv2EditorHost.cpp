// A small LV2 host of the tests' own that opens the plugin's editor (under an X server,
// Xvfb in the tests) and does what a host does with it: keeps a value for each control
// port, tells the editor of its own changes (port_event), takes the editor's writes to
// the ports, and calls the editor's idle function and the plugin's run in turn.
//
// What it checks: a change made in the plugin (here a restored state, as a Load in the
// editor or a host's restore makes it) reaches the host's ports through the editor's
// writes, with the values in the ports' own units; a host's own change reaches the
// plugin and is never written back; an editor that opens writes nothing the host
// already holds, and all it does not; a port's garbage is clamped to the range (NaN
// changes nothing).
//
// Usage: pelmora-lv2-editor-host BUNDLE_FOLDER   (exit status 0 when every check holds)

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
const char* const pluginUri = "https://pelmora.app/plugins/pelmora";
constexpr int blockSize = 256;
constexpr int firstParameterPort = 5; // after in, out, latency, free-wheeling, enabled
constexpr int numParameters = 112;
const char* const fields[] = { "mute", "solo", "lock", "mutation", "gate", "velocity", "humanize" };
const float defaults[] = { 0, 0, 50, 0, 100, 100, 0 };

int failures = 0;

void check (bool ok, const std::string& what)
{
    std::printf ("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    failures += ok ? 0 : 1;
}

// ---- URIDs ---------------------------------------------------------------------------
std::vector<std::string> uris { "" };

LV2_URID mapUri (LV2_URID_Map_Handle, const char* uri)
{
    for (size_t i = 1; i < uris.size(); ++i)
        if (uris[i] == uri)
            return (LV2_URID) i;
    uris.emplace_back (uri);
    return (LV2_URID) (uris.size() - 1);
}

LV2_URID_Map uridMap { nullptr, mapUri };

// ---- the framework's text form of a block of bytes (its LV2 state string) -------------
const char* const table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

std::string encode (const std::string& data)
{
    std::string out = std::to_string (data.size()) + ".";
    for (size_t i = 0; i < (data.size() * 8 + 5) / 6; ++i)
    {
        int value = 0;
        for (int b = 0; b < 6; ++b)
        {
            const auto bit = i * 6 + (size_t) b;
            if (bit / 8 < data.size() && ((unsigned char) data[bit / 8] >> (bit % 8)) & 1)
                value |= 1 << b;
        }
        out += table[value];
    }
    return out;
}

std::string decode (const std::string& text)
{
    const auto dot = text.find ('.');
    if (dot == std::string::npos)
        return {};
    std::string out (std::stoul (text.substr (0, dot)), '\0');
    for (size_t i = dot + 1; i < text.size(); ++i)
    {
        const auto* at = std::strchr (table, text[i]);
        if (at == nullptr)
            return {};
        const auto value = (int) (at - table);
        for (int b = 0; b < 6; ++b)
        {
            const auto bit = (i - dot - 1) * 6 + (size_t) b;
            if (bit / 8 < out.size() && ((value >> b) & 1))
                out[bit / 8] = (char) (out[bit / 8] | (1 << (bit % 8)));
        }
    }
    return out;
}

// One voice: muted, velocity 64, lock 0.25.
const char* const restoredSet = R"({"version": "1.1", "globalParameters": {"tempo": 120.0, "syncOffsetMs": 0.0}, "voices": [
  {"midiChannel": 1, "active": true, "lockToGlobalTempo": true, "division": 3, "sequenceLength": 8, "scale": 0,
   "rootNote": 0, "octaveMin": 3, "octaveMax": 5, "lock": 0.25, "mutation": 0.0, "gateProbability": 1.0,
   "velocity": 64, "humanize": 0.0, "isMuted": true, "isSolo": false, "sequence": [60, 60, 60, 60, 60, 60, 60, 60,
   60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60],
   "gatePattern": [true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
   true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true]}]})";

// ---- the host ------------------------------------------------------------------------
struct Host
{
    std::vector<float> ports = std::vector<float> (firstParameterPort + numParameters, 0.0f);
    std::map<uint32_t, std::vector<float>> written; // port -> values the editor wrote
    std::string stateText;
};

void writeFromEditor (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
{
    auto& host = *static_cast<Host*> (controller);
    if (protocol != 0 || size != sizeof (float) || port >= host.ports.size())
    {
        std::printf ("FAIL: a write to port %u of %u bytes in protocol %u\n", port, size, protocol);
        ++failures;
        return;
    }
    float value;
    std::memcpy (&value, buffer, sizeof value);
    host.written[port].push_back (value);
    host.ports[port] = value;
}

const void* retrieveState (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    auto& host = *static_cast<Host*> (handle);
    if (key != mapUri (nullptr, (std::string (pluginUri) + ":StateString").c_str()))
        return nullptr;
    *size = host.stateText.size() + 1;
    *type = mapUri (nullptr, LV2_ATOM__String);
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return host.stateText.c_str();
}

LV2_State_Status storeState (LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t, uint32_t)
{
    static_cast<Host*> (handle)->stateText.assign (static_cast<const char*> (value), size > 0 ? size - 1 : 0);
    return LV2_STATE_SUCCESS;
}

// Xlib's own handler ends the process on any error of any connection in it, the
// framework's too: as a toolkit's host does, note it and go on.
int xErrors = 0;

int noteXError (Display*, XErrorEvent*)
{
    ++xErrors;
    return 0;
}

std::string portName (uint32_t port)
{
    const auto index = (int) port - firstParameterPort;
    return "voice" + std::to_string (index / 7 + 1) + "_" + fields[index % 7];
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s BUNDLE_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string bundle = std::string (argv[1]) + "/";

    auto* library = dlopen ((bundle + "libPelmora.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        std::printf ("FAIL: %s\n", dlerror());
        return 1;
    }
    auto pluginDescriptor = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
    auto editorDescriptor = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
    if (pluginDescriptor == nullptr || editorDescriptor == nullptr)
    {
        std::printf ("FAIL: the bundle has no plugin or no editor\n");
        return 1;
    }
    const auto* plugin = pluginDescriptor (0);
    const auto* editorType = editorDescriptor (0);

    XSetErrorHandler (noteXError);
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::printf ("FAIL: no X server (run it under xvfb-run)\n");
        return 1;
    }

    int32_t maxBlock = blockSize;
    const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, mapUri (nullptr, LV2_BUF_SIZE__maxBlockLength), sizeof maxBlock, mapUri (nullptr, LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &uridMap };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, (void*) options };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* pluginFeatures[] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    auto* instance = plugin->instantiate (plugin, 48000.0, bundle.c_str(), pluginFeatures);
    if (instance == nullptr)
    {
        std::printf ("FAIL: the plugin was not made\n");
        return 1;
    }

    Host host;
    for (int i = 0; i < numParameters; ++i)
        host.ports[(size_t) (firstParameterPort + i)] = defaults[i % 7];
    host.ports[4] = 1.0f; // enabled

    // The atom ports: an empty input sequence and room for the output.
    std::vector<uint64_t> inBuffer (8), outBuffer (8192);
    auto* in = reinterpret_cast<LV2_Atom_Sequence*> (inBuffer.data());
    auto* out = reinterpret_cast<LV2_Atom_Sequence*> (outBuffer.data());
    const auto sequenceType = mapUri (nullptr, LV2_ATOM__Sequence);
    plugin->connect_port (instance, 0, in);
    plugin->connect_port (instance, 1, out);
    for (uint32_t p = 2; p < host.ports.size(); ++p)
        plugin->connect_port (instance, p, &host.ports[p]);
    plugin->activate (instance);

    const auto run = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            in->atom = { sizeof (LV2_Atom_Sequence_Body), sequenceType };
            in->body = { 0, 0 };
            out->atom = { (uint32_t) (outBuffer.size() * 8 - sizeof (LV2_Atom)), sequenceType };
            plugin->run (instance, blockSize);
        }
    };
    run (4);

    // The editor in a window of the host's.
    const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1280, 600, 0, 0, 0);
    XMapWindow (display, window);
    XFlush (display);
    const LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, instance };
    const LV2_Feature parentFeature { LV2_UI__parent, (void*) window };
    const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
    const LV2_Feature* editorFeatures[] { &mapFeature, &instanceFeature, &parentFeature, &idleFeature, &optionsFeature, nullptr };
    LV2UI_Widget widget = nullptr;
    auto* editor = editorType->instantiate (editorType, pluginUri, bundle.c_str(), writeFromEditor, &host, &widget, editorFeatures);
    if (editor == nullptr)
    {
        std::printf ("FAIL: the editor was not made\n");
        return 1;
    }
    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (editorType->extension_data (LV2_UI__idleInterface));
    if (idle == nullptr)
    {
        std::printf ("FAIL: the editor has no idle function\n");
        return 1;
    }

    // As hosts do when an editor opens: every control port's value.
    for (uint32_t p = firstParameterPort; p < host.ports.size(); ++p)
        editorType->port_event (editor, p, sizeof (float), 0, &host.ports[p]);

    const auto turns = [&] (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            idle->idle (editor);
            run (1);
        }
        idle->idle (editor);
    };
    turns (10);
    check (host.written.empty(), "an editor that opens on the values the host holds writes none of them (" + std::to_string (host.written.size()) + " written)");

    // A change made in the plugin: a restored state.
    const auto* state = static_cast<const LV2_State_Interface*> (plugin->extension_data (LV2_STATE__interface));
    host.stateText = encode (restoredSet);
    check (state != nullptr && state->restore (instance, retrieveState, &host, 0, nullptr) == LV2_STATE_SUCCESS,
           "the plugin restores a state");
    turns (10);

    const std::map<std::string, float> expected { { "voice1_mute", 1.0f }, { "voice1_lock", 25.0f }, { "voice1_velocity", 64.0f } };
    for (const auto& [name, value] : expected)
    {
        const auto port = (uint32_t) (firstParameterPort + (int) (std::find_if (std::begin (fields), std::end (fields), [&] (const char* f)
                                                                                { return name == std::string ("voice1_") + f; })
                                                                  - std::begin (fields)));
        const auto it = host.written.find (port);
        check (it != host.written.end() && it->second.size() == 1 && it->second.back() == value,
               name + ": the restored " + std::to_string (value) + " written to the host once");
    }
    std::string others;
    for (const auto& [port, values] : host.written)
        if (expected.count (portName (port)) == 0)
            others += " " + portName (port);
    check (others.empty(), "nothing else is written (" + (others.empty() ? std::string ("none") : others) + ")");

    // The host's own change: it reaches the plugin and is not written back.
    host.written.clear();
    const auto gatePort = (uint32_t) firstParameterPort + 4; // voice1_gate
    host.ports[gatePort] = 30.0f;
    editorType->port_event (editor, gatePort, sizeof (float), 0, &host.ports[gatePort]);
    turns (10);
    check (host.written.empty(), "the host's change of voice1_gate is not written back");
    host.stateText.clear();
    state->save (instance, storeState, &host, 0, nullptr);
    const auto set = decode (host.stateText);
    const auto gate = set.find ("\"gateProbability\"");
    check (gate != std::string::npos && std::fabs (std::stod (set.substr (set.find (':', gate) + 1)) - 0.3) < 1.0e-6,
           "the plugin holds the host's gate 30 % as 0.3");

    // A host's garbage in a port: clamped to the range, NaN dropped.
    const auto heldAfter = [&] (uint32_t port, float value, const char* key)
    {
        host.ports[port] = value;
        run (2);
        host.stateText.clear();
        state->save (instance, storeState, &host, 0, nullptr);
        const auto text = decode (host.stateText);
        const auto at = text.find (std::string ("\"") + key + "\"");
        return at == std::string::npos ? std::nan ("") : std::stod (text.substr (text.find (':', at) + 1));
    };
    const auto velocityPort = (uint32_t) firstParameterPort + 5;
    check (heldAfter (velocityPort, -5.0f, "velocity") == 1.0, "a velocity of -5 is held as 1");
    check (heldAfter (velocityPort, std::nanf (""), "velocity") == 1.0, "a NaN changes nothing");
    check (heldAfter (velocityPort, 1.0e9f, "velocity") == 127.0, "a velocity of 10^9 is held as 127");
    check (heldAfter (gatePort, 500.0f, "gateProbability") == 1.0, "a gate of 500 % is held as 100 %");
    host.ports[velocityPort] = 64.0f;
    host.ports[gatePort] = 30.0f;
    run (2);

    // A state restored while the editor is closed: the host's ports keep their values
    // until the editor opens, which then writes the plugin's.
    editorType->cleanup (editor);
    host.written.clear();
    std::string later = restoredSet;
    const std::string velocity64 = "\"velocity\": 64";
    later.replace (later.find (velocity64), velocity64.size(), "\"velocity\": 80");
    host.stateText = encode (later);
    check (state->restore (instance, retrieveState, &host, 0, nullptr) == LV2_STATE_SUCCESS, "the plugin restores another state");
    run (4);
    editor = editorType->instantiate (editorType, pluginUri, bundle.c_str(), writeFromEditor, &host, &widget, editorFeatures);
    for (uint32_t p = firstParameterPort; p < host.ports.size(); ++p)
        editorType->port_event (editor, p, sizeof (float), 0, &host.ports[p]);
    turns (10);
    // The set's velocity 80 and its gate (100 %, where the host had set 30): nothing else.
    check (host.written.size() == 2 && host.written.count (velocityPort) == 1 && host.written[velocityPort].back() == 80.0f
               && host.written.count (gatePort) == 1 && host.written[gatePort].back() == 100.0f,
           "an editor that opens after a restore writes what the host does not hold: velocity 80, gate 100, nothing else ("
               + std::to_string (host.written.size()) + " written)");

    editorType->cleanup (editor);
    plugin->deactivate (instance);
    plugin->cleanup (instance);
    XDestroyWindow (display, window);
    XCloseDisplay (display);

    // The framework's window asks for properties a display without a window manager
    // lacks (BadAtom).
    std::printf ("%d X errors, noted and passed over\n", xErrors);
    std::printf ("%s\n", failures == 0 ? "every check holds" : "some checks failed");
    return failures == 0 ? 0 : 1;
}
