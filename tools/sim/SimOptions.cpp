/*
 * Turns the command line into a SimOptions and a SimCommand, and supplies the help and version
 * texts. Arguments are read left to right in one pass: each is split into name and value, matched
 * by name, checked, and stored at once. The first help, version or faulty argument ends the pass,
 * so options before it are already stored and those after it are not looked at. When an option
 * that takes a value is repeated, the last one wins.
 */
#include "SimOptions.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace {

// Accepts text only if strtol consumes all of it: "7g" stops at the g and fails. Empty text is
// refused beforehand, because strtol would give 0 for it with nothing left over. `value` may be
// overwritten even when the result is false.
bool ParseNumber(const std::string& text, int base, long min, long max, long& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise spoil a good number.
    errno = 0;
    value = std::strtol(text.c_str(), &end, base);
    return errno == 0 && *end == '\0' && value >= min && value <= max;
}

}  // namespace

SimCommand ParseSimOptions(int argc, const char* const* argv, SimOptions& options,
                           std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Options that take a value accept "--opt value" and "--opt=value".
        std::string value;
        // Kept apart from `value` so that "--record=" counts as a value that is given but empty,
        // and does not swallow the next argument.
        bool hasValue = false;
        std::string_view name = arg;
        // Only the first equals sign splits: "--name=A=B" gives the name "--name" and the value
        // "A=B".
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = std::string(arg.substr(eq + 1));
            hasValue = true;
        }
        // Moves `i` past a separate value, so it must run at most once per option. The next
        // argument is taken whatever it looks like: "--record --quiet" records to a file called
        // "--quiet".
        auto takeValue = [&]() {
            if (hasValue)
                return true;
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        long number = 0;
        if (name == "-h" || name == "--help")
            return SimCommand::Help;
        if (name == "--version")
            return SimCommand::Version;
        if (name == "--model") {
            if (!takeValue())
                return SimCommand::Error;
            // Base 16 reads "10" as 16 and takes "0x07" as well as "07"; "80" is 128 and is
            // refused, since a MIDI data byte has its top bit clear.
            if (!ParseNumber(value, 16, 0, 0x7F, number)) {
                error = "--model takes a hexadecimal data byte (00 to 7F), not \"" + value + "\"";
                return SimCommand::Error;
            }
            options.model = static_cast<uint8_t>(number);
        } else if (name == "--also-answer-as") {
            if (!takeValue())
                return SimCommand::Error;
            if (!ParseNumber(value, 16, 0, 0x7F, number)) {
                error = "--also-answer-as takes a hexadecimal data byte (00 to 7F), not \"" +
                        value + "\"";
                return SimCommand::Error;
            }
            // The field is optional, so a model of 00 stays distinct from no second answer.
            options.secondAnswerModel = static_cast<uint8_t>(number);
        } else if (name == "--delay") {
            if (!takeValue())
                return SimCommand::Error;
            // The upper limit is one hour. Base 10 makes "010" ten, not eight.
            if (!ParseNumber(value, 10, 0, 3600000, number)) {
                error = "--delay takes milliseconds, not \"" + value + "\"";
                return SimCommand::Error;
            }
            options.answerDelay = std::chrono::milliseconds(number);
        } else if (name == "--silent") {
            options.neverAnswer = true;
        } else if (name == "--chatty") {
            options.chatty = true;
            // The simulator's responder runs Chat instead of its answer loop in this mode, so
            // answers queued by the worker would pile up untaken without this flag.
            options.neverAnswer = true;
        } else if (name == "--unrelated") {
            if (!takeValue())
                return SimCommand::Error;
            if (!ParseNumber(value, 10, 0, 100000, number)) {
                error = "--unrelated takes a count, not \"" + value + "\"";
                return SimCommand::Error;
            }
            options.unrelatedBeforeAnswer = static_cast<int>(number);
        } else if (name == "--record") {
            if (!takeValue())
                return SimCommand::Error;
            // An empty path is accepted here and means no record.
            options.recordPath = value;
        } else if (name == "--name") {
            if (!takeValue())
                return SimCommand::Error;
            if (value.empty()) {
                error = "--name must not be empty";
                return SimCommand::Error;
            }
            options.name = value;
        } else if (name == "--ready") {
            options.printReady = true;
        } else if (name == "--quiet") {
            options.quiet = true;
        } else if (name == "--rawmidi") {
            if (!takeValue())
                return SimCommand::Error;
            // An empty path stands for "open MIDI ports" in SimOptions, so letting it through
            // would quietly start the other mode.
            if (value.empty()) {
                error = "--rawmidi needs the path of a raw MIDI node";
                return SimCommand::Error;
            }
            options.rawmidiPath = value;
        } else {
            // Quotes the whole argument, so "--foo=1" is shown as typed. Words without dashes end
            // up here too, as there are no positional arguments.
            error = "unknown option \"" + std::string(arg) + "\"";
            return SimCommand::Error;
        }
    }
    return SimCommand::Run;
}

// The defaults for model and client name are spelled out in this text and not taken from
// SimOptions, so a change there has to be repeated here.
std::string SimUsage(const std::string& program) {
    return "Usage: " + program +
           " [options]\n"
           "Simulates an Axe-Fx II on virtual MIDI ports: answers WHO_AM_I and reports\n"
           "every message it receives, one line each.\n"
           "\n"
           "  --model HEX       model byte of the answer (03 II, 06 XL, 07 XL+; default 03)\n"
           "  --delay MS        answer WHO_AM_I this many milliseconds late\n"
           "  --silent          never answer WHO_AM_I\n"
           "  --chatty          send a tempo message every 100 ms, never answer WHO_AM_I\n"
           "  --unrelated N     send N unrelated SysEx messages before each answer\n"
           "  --also-answer-as HEX\n"
           "                    answer WHO_AM_I a second time, naming this model\n"
           "  --record FILE     write every received message to FILE, byte for byte\n"
           "                    (the file is emptied first and grows as messages arrive)\n"
           "  --name NAME       client name (default \"AXE-FX II Sim\"); the program finds\n"
           "                    the device by \"AXE\" in the port names\n"
           "  --ready           print \"ready\" once the ports are open\n"
           "  --quiet           no line per received message\n"
           "  --rawmidi PATH    be the device behind this raw MIDI node (/dev/snd/midiCxDy,\n"
           "                    the device side of a USB MIDI gadget) instead of opening\n"
           "                    MIDI ports\n"
           "  -h, --help        this text\n"
           "      --version     the version, and exit\n"
           "\n"
           "The MIDI API is ALSA, else JACK; TONEFERRY_MIDI_API=alsa|jack forces one.\n"
           "SIGINT or SIGTERM ends the simulator once everything received is recorded.\n";
}

// The newline is included, so the text can be printed as it stands.
std::string SimVersion() {
    return std::string("toneferry-sim ") + TONEFERRY_VERSION + "\n";
}
