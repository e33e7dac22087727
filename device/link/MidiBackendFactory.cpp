/*
 * Builds a separate backend for each candidate system and lets the losers be destroyed on the way,
 * so at most two exist at once: the first that started and the one being examined.
 */
#include "MidiBackendFactory.h"

#include "AxePort.h"
#include "JackMidiBackend.h"
#include "MidiApis.h"
#include "RtMidiBackend.h"

namespace {

// The backend for `api`, or null when that system cannot start here.
std::unique_ptr<IMidiBackend> Start(RtMidi::Api api) {
    if (api == RtMidi::UNIX_JACK)
        return JackMidiBackend::Create();
    auto backend = std::make_unique<RtMidiBackend>(std::vector<RtMidi::Api>{api});
    // Construction succeeds even when the system could not start; only the empty name tells.
    if (backend->ApiName().empty())
        return nullptr;
    return backend;
}

bool ListsAxePort(IMidiBackend& backend) {
    return FindAxePort(backend.OutputPortNames()) >= 0 ||
           FindAxePort(backend.InputPortNames()) >= 0;
}

}  // namespace

std::unique_ptr<IMidiBackend> CreateMidiBackend() {
    std::unique_ptr<IMidiBackend> first;
    for (RtMidi::Api api : CandidateMidiApis()) {
        std::unique_ptr<IMidiBackend> backend = Start(api);
        if (!backend)
            continue;
        if (ListsAxePort(*backend))
            return backend;
        if (!first)
            first = std::move(backend);
    }
    if (first)
        return first;
    // With no systems to try, the constructor's loop does nothing, yet the caller still gets an
    // object, not null.
    return std::make_unique<RtMidiBackend>(std::vector<RtMidi::Api>{});
}
