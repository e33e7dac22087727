/*
 * Builds a USB MIDI gadget through configfs, binds it to a dummy controller, and judges the
 * outcome by what ALSA lists under /proc/asound. Create has to succeed first, because pace,
 * linking and plugging all work on the directories it makes. SetPace takes the function out of its
 * configuration and puts it back; Plug and Unplug write the UDC attribute, then poll until the
 * host side agrees. Card numbers are looked up afresh on each call, since a replug may change
 * them.
 */
#include "UsbGadget.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace {

const std::filesystem::path GADGET = "/sys/kernel/config/usb_gadget/toneferry";
const std::filesystem::path FUNCTION = GADGET / "functions/midi.usb0";
const std::filesystem::path FUNCTION_LINK = GADGET / "configs/c.1/midi.usb0";
const char* const CONTROLLER = "dummy_udc.0";

// The flush pushes the text to the kernel before the stream is tested, so a value that configfs
// refuses gives false. Left to the destructor, that failure would go unnoticed.
bool Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path);
    file << text << '\n';
    file.flush();
    return static_cast<bool>(file);
}

// A file that cannot be opened reads as an empty string, so callers see "not listed" rather than
// an error.
std::string Read(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The number of the first sound card whose line in /proc/asound/cards holds `words`, or -1.
int CardNumber(const std::string& words) {
    std::istringstream cards(Read("/proc/asound/cards"));
    for (std::string line; std::getline(cards, line);) {
        std::istringstream fields(line);
        int number = -1;
        // Lines that do not begin with a number, such as a card's second line, are passed over
        // even if they hold the words.
        if (fields >> number && line.find(words) != std::string::npos)
            return number;
    }
    return -1;
}

// The gadget's own sound card, the device's side.
int GadgetCard() {
    return CardNumber("MIDI Gadget");
}

}  // namespace

bool HostSeesTheDevice() {
    // The quotes are part of the search, so a longer name such as "AXE-FX II Sim" does not match.
    return Read("/proc/asound/seq/clients").find("\"AXE-FX II\"") != std::string::npos;
}

// The host's USB MIDI driver makes a card of the "USB-Audio" kind for the device.
std::string HostRawmidiNode() {
    const int card = CardNumber("USB-Audio");
    return card < 0 ? std::string() : "/dev/snd/midiC" + std::to_string(card) + "D0";
}

std::string HostRawmidiName() {
    const int card = CardNumber("USB-Audio");
    return card < 0 ? std::string() : "hw:" + std::to_string(card) + ",0,0";
}

bool UsbGadget::Create() {
    std::error_code error;
    std::filesystem::create_directories(GADGET / "strings/0x409", error);
    std::filesystem::create_directories(GADGET / "configs/c.1/strings/0x409", error);
    std::filesystem::create_directories(FUNCTION, error);
    // The kernel itself fills a new function directory with attributes, so qlen shows that the
    // MIDI function was really made. Failures in the other directories surface in the writes and
    // the link below.
    if (!std::filesystem::exists(FUNCTION / "qlen"))
        return false;
    return Write(GADGET / "idVendor", "0x2466") && Write(GADGET / "idProduct", "0x8003") &&
           Write(GADGET / "strings/0x409/manufacturer", "Fractal Audio") &&
           Write(GADGET / "strings/0x409/product", "AXE-FX II") && LinkFunction(true);
}

bool UsbGadget::LinkFunction(bool linked) {
    std::error_code error;
    if (linked) {
        if (!std::filesystem::exists(FUNCTION_LINK))
            std::filesystem::create_directory_symlink(FUNCTION, FUNCTION_LINK, error);
    } else {
        // Removing a link that is not there sets no error, so unlinking twice succeeds.
        std::filesystem::remove(FUNCTION_LINK, error);
    }
    return !error;
}

bool UsbGadget::SetPace(Pace pace) {
    // Kept before Unplug clears m_plugged, or the gadget would never be plugged back in.
    const bool wasPlugged = m_plugged;
    // The function's settings are locked while it is part of a configuration.
    if ((wasPlugged && !Unplug()) || !LinkFunction(false))
        return false;
    const bool set = Write(FUNCTION / "qlen", std::to_string(pace.queueLength)) &&
                     Write(FUNCTION / "buflen", std::to_string(pace.requestSize));
    if (set)
        m_pace = pace;
    // Linking comes first so that the function returns to the configuration even after a refused
    // write. In that case m_pace keeps its old value and the gadget stays unplugged.
    return LinkFunction(true) && set && (!wasPlugged || Plug());
}

bool UsbGadget::Plug() {
    if (!Write(GADGET / "UDC", CONTROLLER))
        return false;
    // Set before the waits: the gadget is bound even if one of them times out, so Plug can return
    // false while Plugged() is true.
    m_plugged = true;
    return WaitFor([] { return HostSeesTheDevice(); }) &&
           WaitFor([this] { return access(DeviceNode().c_str(), R_OK | W_OK) == 0; });
}

bool UsbGadget::Unplug() {
    // The result of this write is not tested; the host's client list decides whether unplugging
    // worked.
    Write(GADGET / "UDC", "");
    m_plugged = false;
    return WaitFor([] { return !HostSeesTheDevice(); });
}

std::string UsbGadget::DeviceNode() const {
    const int card = GadgetCard();
    return card < 0 ? std::string() : "/dev/snd/midiC" + std::to_string(card) + "D0";
}
