# The framework's Linux window paints from a timer at the display's refresh rate (100 Hz
# where the display names none), and that timer runs for as long as the window exists,
# painting or not: an idle window wakes the process 100 times a second. This builds
# juce_gui_basics from a copy of the module in which the timer runs only while it has
# something to do: a repaint waiting, a paint still being shown, the image kept for
# three seconds after the last paint, or a listener of the refresh. A repaint, and a
# refresh listener being added, start it again.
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
# The framework's sources end their lines with CR LF; the copies end them with LF.
string(REPLACE "\r\n" "\n" _pelmora_windowing "${_pelmora_windowing}")
string(REPLACE "\r\n" "\n" _pelmora_attachment "${_pelmora_attachment}")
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

if(_pelmora_patched)
    file(COPY "${_pelmora_gui_module}/" DESTINATION "${_pelmora_gui_copy}"
         PATTERN "juce_linux_Windowing.cpp" EXCLUDE
         PATTERN "juce_VBlankAttachement.cpp" EXCLUDE)
    file(WRITE "${_pelmora_gui_copy}/native/juce_linux_Windowing.cpp.new" "${_pelmora_windowing}")
    file(WRITE "${_pelmora_gui_copy}/windows/juce_VBlankAttachement.cpp.new" "${_pelmora_attachment}")
    configure_file("${_pelmora_gui_copy}/native/juce_linux_Windowing.cpp.new"
                   "${_pelmora_gui_copy}/native/juce_linux_Windowing.cpp" COPYONLY)
    configure_file("${_pelmora_gui_copy}/windows/juce_VBlankAttachement.cpp.new"
                   "${_pelmora_gui_copy}/windows/juce_VBlankAttachement.cpp" COPYONLY)
    set_target_properties(juce_gui_basics PROPERTIES
        INTERFACE_SOURCES "${_pelmora_gui_copy}/juce_gui_basics.cpp")
    message(STATUS "Pelmora: the Linux window's refresh timer rests when idle")
else()
    message(WARNING "Pelmora: juce_gui_basics is not the expected version; its Linux window keeps its refresh timer running")
endif()
