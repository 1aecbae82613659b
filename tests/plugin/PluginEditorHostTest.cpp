// The built plugin's editor in a host built on the framework (its own plugin hosting,
// as a JUCE host opens an editor with AudioPluginInstance::createEditor), on an X
// display: run under xvfb-run. The size is read from the X server too, from the
// plugin's own window inside the host's, as the user sees it.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "support/BuiltPlugin.h"

#include <X11/Xlib.h>

#include <memory>

namespace juce
{
// The framework's own dispatch step on this platform (modal loops are off in this build).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
const juce::String asked ("1280 x 560"); // what the editor asks for

juce::String text (juce::Point<int> size)
{
    return juce::String (size.x) + " x " + juce::String (size.y);
}

std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& formatName)
{
    juce::String error;
    auto instance = builtplugin::load (juce::File (PELMORA_PLUGIN_DIR), formatName, 48000.0, 512, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

/** Runs the message loop (the hosts' timers and the X events) for a while. */
void pump (int milliseconds)
{
    for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds; juce::Time::getMillisecondCounter() < end;)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        juce::Thread::sleep (5);
    }
}

/** The deepest X window inside `top` (the plugin's own, in the host's) and its size. */
juce::Point<int> innermostWindowSize (::Window top)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    juce::Point<int> size;
    int deepest = -1;
    std::function<void (::Window, int)> visit = [&] (::Window w, int depth)
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, w, &attributes) == 0 || attributes.map_state != IsViewable)
            return;
        if (depth > deepest)
        {
            deepest = depth;
            size = { attributes.width, attributes.height };
        }

        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree (display, w, &root, &parent, &children, &n) != 0)
        {
            for (unsigned int i = 0; i < n; ++i)
                visit (children[i], depth + 1);
            if (children != nullptr)
                XFree (children);
        }
    };
    visit (top, 0);
    XCloseDisplay (display);
    return size;
}

/** Makes the atoms that a desktop's window manager and toolkits have made long before
    any plugin opens: the framework reads some of them once, when it opens the display,
    only where they exist, and its windows then fail (BadAtom) on a bare virtual X
    server, where no other client has made them yet. The connection stays open: a
    virtual server that loses its last client starts afresh, without them.
*/
Display* internDesktopAtoms()
{
    auto* display = XOpenDisplay (nullptr);
    if (display != nullptr)
    {
        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, name, False);
        XSync (display, False);
    }
    return display;
}

/** The host's editor window on the desktop, as a host shows it. */
struct ShownEditor
{
    explicit ShownEditor (juce::AudioPluginInstance& plugin)
        : editor (plugin.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
        settle();
    }

    ~ShownEditor()
    {
        editor = nullptr;
        pump (100);
    }

    /** Waits until the host's editor and the plugin's window keep one size. */
    void settle()
    {
        juce::Point<int> last { -1, -1 };
        for (int i = 0; i < 100; ++i)
        {
            pump (50);
            const auto now = shownSize();
            if (now == last && now.x > 10)
                return;
            last = now;
        }
    }

    juce::Point<int> hostSize() const { return { editor->getWidth(), editor->getHeight() }; }

    juce::Point<int> shownSize() const
    {
        auto* peer = editor->getPeer();
        return peer != nullptr ? innermostWindowSize ((::Window) (juce::pointer_sized_uint) peer->getNativeHandle()) : juce::Point<int>();
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

class EditorInAFrameworkHost : public ::testing::TestWithParam<const char*>
{
};
} // namespace

TEST_P (EditorInAFrameworkHost, OpensAtTheSizeItAsksForAndAgainAtTheSizeItWasLeftAtFromTheState)
{
    ASSERT_NE (juce::String (getenv ("DISPLAY")), juce::String()) << "run it under xvfb-run";

    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    juce::MemoryBlock state;
    {
        ShownEditor shown (*plugin);
        ASSERT_NE (shown.editor, nullptr);
        EXPECT_EQ (text (shown.hostSize()), asked);
        EXPECT_EQ (text (shown.shownSize()), asked) << "the plugin's own window";

        // The host lets the user resize the LV2's (its VST3 window never says it is
        // resizable, whatever the plugin's view answers), and its window made larger
        // (a drag of its frame): the plugin's follows, and keeps that size for the project.
        if (juce::String (GetParam()) == "LV2")
            EXPECT_TRUE (shown.editor->isResizable());
        shown.editor->setSize (1500, 700);
        shown.settle();
        EXPECT_EQ (text (shown.shownSize()), "1500 x 700");
        plugin->getStateInformation (state);
    }

    // The project opened again: a new instance from the state.
    auto reopened = load (GetParam());
    ASSERT_NE (reopened, nullptr);
    reopened->setStateInformation (state.getData(), (int) state.getSize());
    ShownEditor shown (*reopened);
    ASSERT_NE (shown.editor, nullptr);
    EXPECT_EQ (text (shown.hostSize()), "1500 x 700");
    EXPECT_EQ (text (shown.shownSize()), "1500 x 700") << "the plugin's own window";
}

INSTANTIATE_TEST_SUITE_P (Formats, EditorInAFrameworkHost, ::testing::Values ("VST3", "LV2"));

// The host loads plugins on its message thread, which is this one.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    auto* desktop = internDesktopAtoms(); // before the framework opens the display
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = RUN_ALL_TESTS();
    }
    if (desktop != nullptr)
        XCloseDisplay (desktop);
    return result;
}
