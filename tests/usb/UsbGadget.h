#pragma once

// The emulated Axe-Fx of the USB test bed, made through configfs: a USB gadget with one MIDI
// function, named "AXE-FX II" like the device, on the dummy host controller. The host side's
// snd-usb-audio takes it as a sound card; the gadget's own rawmidi node is where the device's
// part is played. Plug and Unplug bind it to the controller and take it away again, as a cable
// does. Root only, inside the bed's guest.

#include <chrono>
#include <string>
#include <thread>

class UsbGadget {
  public:
    // How fast the device takes data: the function's USB request queue and request size. The
    // kernel's own values take everything at once; two requests of four bytes hold the host
    // back to a few kilobytes a second, as a real device does.
    struct Pace {
        int queueLength;
        int requestSize;
        bool operator==(const Pace&) const = default;
    };
    static constexpr Pace FULL_SPEED{32, 512};
    static constexpr Pace BACK_PRESSURE{2, 4};

    // Makes the gadget (not yet plugged). False when configfs or the function is missing.
    bool Create();
    // Unplugs, sets the pace, and plugs again when it was plugged.
    bool SetPace(Pace pace);
    // Binds the gadget and waits until the host's sequencer has the device's client and the
    // gadget's rawmidi node is there.
    bool Plug();
    // Unbinds the gadget and waits until the host's sequencer no longer has the device.
    bool Unplug();
    bool Plugged() const { return m_plugged; }
    Pace CurrentPace() const { return m_pace; }
    // The gadget's rawmidi node (the device's side) while plugged: /dev/snd/midiCnD0.
    std::string DeviceNode() const;

  private:
    bool LinkFunction(bool linked);

    bool m_plugged = false;
    Pace m_pace = FULL_SPEED;
};

// True when the host's sequencer lists a client named like the device.
bool HostSeesTheDevice();

// The rawmidi node that the host's USB MIDI driver made for the device (/dev/snd/midiCnD0); empty
// while it is not plugged in.
std::string HostRawmidiNode();
// The same as ALSA names it for amidi and snd_rawmidi_open (hw:n,0,0); empty likewise.
std::string HostRawmidiName();

// Polls `ready` every 20 ms until it holds or `limit` has passed.
template <typename Ready>
bool WaitFor(Ready ready, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
