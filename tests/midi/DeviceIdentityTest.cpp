#include "midi/DeviceIdentity.h"
#include "midi/MIDIOutputManager.h"
#include "midi/VirtualMidiService.h"

#include <gtest/gtest.h>

TEST (DeviceIdentity, TheNameDecidesWhoseAnIdentifierIs)
{
    juce::Array<juce::MidiDeviceInfo> list;
    for (auto [name, identifier] : { std::pair { "Other", "128-0" }, { "Synth", "129-0" }, { "Synth", "131-0" }, { "Drums", "130-0" } })
        list.add ({ name, identifier });

    struct Case
    {
        const char* identifier;
        const char* name;
        int expected;
    };

    const Case cases[] = {
        { "130-0", "Drums", 3 }, // both match
        { "131-0", "Synth", 2 }, // both match, though an earlier entry has the name
        { "128-0", "Synth", 1 }, // its number taken: found under its new one
        { "135-0", "Synth", 1 }, // renumbered
        { "128-0", "Piano", -1 }, // its number is another device's, its name nowhere
        { "135-0", "Piano", -1 }, // absent
        { "128-0", "", 0 }, // known by number only: as before names were kept
        { "", "", -1 },
    };

    for (auto& c : cases)
        EXPECT_EQ (DeviceIdentity::indexIn (list, c.identifier, c.name), c.expected) << c.identifier << " " << c.name;
}

TEST (DeviceIdentity, AnOutputPortGoesWhenAnotherDeviceTakesItsIdentifierAndIsNeverHandedToIt)
{
    VirtualMidiService service;
    service.addOutput ("Synth", "128-0");
    MIDIOutputManager manager (service);

    ASSERT_FALSE (manager.openPort ("128-0", "Synth").isNull());
    manager.sendNoteOn ("128-0", 1, 60, 100);

    service.removeOutput ("128-0");
    service.addOutput ("Other", "128-0");
    manager.refreshDeviceList();

    EXPECT_FALSE (manager.isDeviceOpen ("128-0"));
    EXPECT_TRUE (manager.getActiveNotes().empty());
    EXPECT_TRUE (manager.openPort ("128-0", "Synth").isNull());
    manager.openDevice ("128-0", "Synth");
    EXPECT_EQ (service.getOpenCount ("128-0"), 0) << "not opened for a device it is not";

    // Opened for the newcomer itself, it is still not the synth's.
    EXPECT_FALSE (manager.openPort ("128-0", "Other").isNull());
    EXPECT_TRUE (manager.openPort ("128-0", "Synth").isNull());
    EXPECT_TRUE (service.getSentMessages ("128-0").empty());

    EXPECT_EQ (manager.findDevice ("128-0", "Synth").identifier, "");
    service.addOutput ("Synth", "129-0");
    manager.refreshDeviceList();
    EXPECT_EQ (manager.findDevice ("128-0", "Synth").identifier, "129-0");
}
