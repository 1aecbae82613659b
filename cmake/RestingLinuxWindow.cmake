# The framework's Linux window paints from a timer at the display's refresh rate (100 Hz
# where the display names none), and that timer runs for as long as the window exists,
# painting or not: an idle window wakes the process 100 times a second. This builds
# juce_gui_basics from a copy of the module in which the timer runs only while it has
# something to do: a repaint waiting, a paint still being shown, the image kept for
# three seconds after the last paint, or a listener of the refresh. A repaint, and a
# refresh listener being added, start it again.
#
# The same copy mends two things of the framework's X11 code. Destroying a window
# (a closed box) syncs with the display, which reads the events that this caused, such
# as the exposure of what the box covered, into Xlib's queue; nothing more arrives on
# the connection to say so, and with the timer at rest they waited there, the box's
# picture on screen, until something else came in. They are now handled from the
# message loop at once. And the title is also set as the UTF-8 _NET_WM_NAME, which
# window managers show (the plain WM_NAME alone turned an em dash into two spaces).
#
# The copy is made at configure time and written only when its text changes. Where the
# framework's text is not the one expected (another version), the module is built as it
# is, with a warning: the window then polls, and works.

option(PELMORA_RESTING_WINDOW "Build the framework's Linux window with a refresh timer that rests when idle" ON)
if(NOT PELMORA_RESTING_WINDOW)
    return()
endif()

set(_pelmora_gui_module "${JUCE_MODULES_DIR}/juce_gui_basics")
set(_pelmora_gui_copy "${CMAKE_BINARY_DIR}/juce-resting-window/juce_gui_basics")

# Replaces the one place `from` stands in the text; where it stands nowhere or twice,
# nothing is replaced and the copy is not made.
function(_pelmora_replace_once text_var from to)
    string(FIND "${${text_var}}" "${from}" first)
    if(first EQUAL -1)
        set(_pelmora_patched FALSE PARENT_SCOPE)
        return()
    endif()
    string(LENGTH "${from}" from_length)
    math(EXPR after "${first} + ${from_length}")
    string(SUBSTRING "${${text_var}}" ${after} -1 rest)
    string(FIND "${rest}" "${from}" second)
    if(NOT second EQUAL -1)
        set(_pelmora_patched FALSE PARENT_SCOPE)
        return()
    endif()
    string(REPLACE "${from}" "${to}" replaced "${${text_var}}")
    set(${text_var} "${replaced}" PARENT_SCOPE)
endfunction()

file(READ "${_pelmora_gui_module}/native/juce_linux_Windowing.cpp" _pelmora_windowing)
file(READ "${_pelmora_gui_module}/windows/juce_VBlankAttachement.cpp" _pelmora_attachment)
file(READ "${_pelmora_gui_module}/native/x11/juce_linux_XWindowSystem.cpp" _pelmora_xwindows)
# The framework's sources end their lines with CR LF; the copies end them with LF.
string(REPLACE "\r\n" "\n" _pelmora_windowing "${_pelmora_windowing}")
string(REPLACE "\r\n" "\n" _pelmora_attachment "${_pelmora_attachment}")
string(REPLACE "\r\n" "\n" _pelmora_xwindows "${_pelmora_xwindows}")
set(_pelmora_patched TRUE)

# A repaint wakes the timer.
_pelmora_replace_once(_pelmora_windowing
"        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
"
"        if (repainter != nullptr)
        {
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
            wakeVBlankTimer();
        }
")

# The repaint manager tells when it has nothing left to do.
_pelmora_replace_once(_pelmora_windowing
"        void repaint (Rectangle<int> area)
"
"        bool isIdle() const
        {
            return regionsNeedingRepaint.isEmpty() && image.isNull()
                && XWindowSystem::getInstance()->getNumPaintsPendingForWindow (peer.windowH) == 0;
        }

        void repaint (Rectangle<int> area)
")

# The timer stops once idle with no one listening.
_pelmora_replace_once(_pelmora_windowing
"        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();
    }
"
"        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();

        if (vBlankListeners.isEmpty() && (repainter == nullptr || repainter->isIdle()))
            vBlankManager.stopTimer();
    }

    void wakeVBlankTimer()
    {
        if (! vBlankManager.isTimerRunning())
            updateVBlankTimer();
    }
")

# A refresh listener being added wakes it too (an empty repaint paints nothing).
_pelmora_replace_once(_pelmora_attachment
"            peer->addVBlankListener (this);
"
"            peer->addVBlankListener (this);
            peer->repaint ({});
")

# A destroyed window's consequences are handled at once, not when the display next speaks.
_pelmora_replace_once(_pelmora_xwindows
"                                                         getAllEventsMask (peer->getStyleFlags() & ComponentPeer::windowIgnoresMouseClicks),
                                                         &event) == True)
    {}
"
"                                                         getAllEventsMask (peer->getStyleFlags() & ComponentPeer::windowIgnoresMouseClicks),
                                                         &event) == True)
    {}

    // The sync read the events the window's going caused for the others (what it
    // covered is exposed) into the queue, where no news on the connection finds them.
    if (X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) > 0)
    {
        MessageManager::callAsync ([]
        {
            for (;;)
            {
                auto* windowSystem = XWindowSystem::getInstanceWithoutCreating();
                if (windowSystem == nullptr || windowSystem->display == nullptr)
                    return;

                XEvent queued;
                {
                    XWindowSystemUtilities::ScopedXLock xLock;
                    if (X11Symbols::getInstance()->xEventsQueued (windowSystem->display, QueuedAlready) <= 0)
                        return;
                    X11Symbols::getInstance()->xNextEvent (windowSystem->display, &queued);
                }

                if (queued.type == SelectionRequest && queued.xany.window == juce_messageWindowHandle)
                    ClipboardHelpers::handleSelection (queued.xselectionrequest);
                else if (queued.xany.window != juce_messageWindowHandle)
                    windowMessageReceive (queued);
            }
        });
    }
")

# The title as UTF-8 in the extended hints too.
_pelmora_replace_once(_pelmora_xwindows
"        X11Symbols::getInstance()->xSetWMIconName (display, windowH, &nameProperty);
"
"        X11Symbols::getInstance()->xSetWMIconName (display, windowH, &nameProperty);

        const auto* utf8 = reinterpret_cast<const unsigned char*> (title.toRawUTF8());
        const auto numBytes = (int) title.getNumBytesAsUTF8();
        for (auto* hint : { \"_NET_WM_NAME\", \"_NET_WM_ICON_NAME\" })
            X11Symbols::getInstance()->xChangeProperty (display, windowH, XWindowSystemUtilities::Atoms::getCreating (display, hint),
                                                        atoms.utf8String, 8, PropModeReplace, utf8, numBytes);
")

if(_pelmora_patched)
    file(COPY "${_pelmora_gui_module}/" DESTINATION "${_pelmora_gui_copy}"
         PATTERN "juce_linux_Windowing.cpp" EXCLUDE
         PATTERN "juce_VBlankAttachement.cpp" EXCLUDE
         PATTERN "juce_linux_XWindowSystem.cpp" EXCLUDE)
    file(WRITE "${_pelmora_gui_copy}/native/juce_linux_Windowing.cpp.new" "${_pelmora_windowing}")
    file(WRITE "${_pelmora_gui_copy}/windows/juce_VBlankAttachement.cpp.new" "${_pelmora_attachment}")
    file(WRITE "${_pelmora_gui_copy}/native/x11/juce_linux_XWindowSystem.cpp.new" "${_pelmora_xwindows}")
    configure_file("${_pelmora_gui_copy}/native/juce_linux_Windowing.cpp.new"
                   "${_pelmora_gui_copy}/native/juce_linux_Windowing.cpp" COPYONLY)
    configure_file("${_pelmora_gui_copy}/windows/juce_VBlankAttachement.cpp.new"
                   "${_pelmora_gui_copy}/windows/juce_VBlankAttachement.cpp" COPYONLY)
    configure_file("${_pelmora_gui_copy}/native/x11/juce_linux_XWindowSystem.cpp.new"
                   "${_pelmora_gui_copy}/native/x11/juce_linux_XWindowSystem.cpp" COPYONLY)
    set_target_properties(juce_gui_basics PROPERTIES
        INTERFACE_SOURCES "${_pelmora_gui_copy}/juce_gui_basics.cpp")
    message(STATUS "Pelmora: the Linux window's refresh timer rests when idle")
else()
    message(WARNING "Pelmora: juce_gui_basics is not the expected version; its Linux window keeps its refresh timer running")
endif()
