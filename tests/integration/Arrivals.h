#pragma once

// What the device simulator received, held against what the program sent, by the one rule the
// program keeps. Every test that compares arrivals goes through ArrivedAsSent:
//
//     ArrivalCursor from = CursorNow(sim, link);
//     ... the action: sends through the link or the document ...
//     EXPECT_TRUE(ArrivedBeforeMarker(link, sim, from, {ImageSend(preset)}));
//
// or, for the program run as a process, ArrivedThroughMarker with a key that makes it send a
// preset it sends nowhere else as the marker (ArrivesAsSent where it has none), counting the
// second sends it reported on standard error.
//
// The rule: what arrived is the sends in their order, each whole, and nothing else. A late JACK
// cycle (an xrun) may drop or repeat MIDI data; a send of an image (CDeviceLink::SendImage) that
// met one is sent again from its start, and the program reports each such second send
// (LateCycleResends in the process, a line on standard error from the program run as a process).
// So before an image there may be earlier attempts at it, at most as many in all as reported:
// whole messages of that same image, as far as they got through, and then the image whole. A
// run of earlier attempts counts as the fewest it can be: each whole image in it is one, and so
// is each stretch of other messages of the image around them.
// Anything else fails: an image whose last attempt is partial or damaged, a wrong byte, a
// message that belongs to no attempt at the send where it arrived, a send arriving again when
// the program reported no second send, bytes after the last send.
//
// "Nothing more came of the action" is shown the same way: a marker sent down the same path
// after the action comes after everything the action sent, and what arrived before it is
// compared. No test sleeps to see that nothing more arrives.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SimulatorProcess.h"
#include "link/DeviceLink.h"
#include "sysex/Sysex.h"

// One send of the program, as the device must receive it.
struct ExpectedSend {
    std::vector<uint8_t> bytes;
    // Sent through CDeviceLink::SendImage: after a late cycle it may have an earlier attempt.
    bool image = false;
};

// A preset or an IR (as SendSyxImage sends it, or SendImage): it may have an earlier attempt.
inline ExpectedSend ImageSend(std::vector<uint8_t> bytes) {
    return {std::move(bytes), true};
}
// Any other send (the handshake, a cab selection, CDeviceLink::Send): never sent twice.
inline ExpectedSend PlainSend(std::vector<uint8_t> bytes) {
    return {std::move(bytes), false};
}

namespace arrivals {

inline std::string Hex(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
    std::string text;
    for (size_t i = at; i < bytes.size() && i < at + count; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X ", bytes[i]);
        text += byte;
    }
    if (text.empty())
        return "nothing";
    text.pop_back();
    if (at + count < bytes.size())
        text += " ...";
    return text;
}

// Whether `expected` arrived whole at byte `at`.
inline bool ArrivedAt(const std::vector<uint8_t>& arrived, size_t at,
                      const std::vector<uint8_t>& expected) {
    return at <= arrived.size() && expected.size() <= arrived.size() - at &&
           std::equal(expected.begin(), expected.end(), arrived.begin() + static_cast<long>(at));
}

// The length of the message of `messages` that arrived whole at byte `at`; 0 when none did.
inline size_t MessageAt(const std::vector<uint8_t>& arrived, size_t at,
                        const std::set<std::vector<uint8_t>>& messages) {
    if (at >= arrived.size() || arrived[at] != SYSEX_START)
        return 0;
    const auto end = std::find(arrived.begin() + static_cast<long>(at), arrived.end(), SYSEX_END);
    if (end == arrived.end())
        return 0;
    const std::vector<uint8_t> message(arrived.begin() + static_cast<long>(at), end + 1);
    return messages.count(message) ? message.size() : 0;
}

// Where send `index` fails to follow at byte `at`, for the failure message.
inline std::string Mismatch(const std::vector<ExpectedSend>& sends, size_t index,
                            const std::vector<uint8_t>& arrived, size_t at) {
    const std::vector<uint8_t>& expected = sends[index].bytes;
    size_t same = 0;
    while (same < expected.size() && at + same < arrived.size() &&
           expected[same] == arrived[at + same])
        ++same;
    std::string text = "send " + std::to_string(index + 1) + " of " + std::to_string(sends.size()) +
                       " (" + std::to_string(expected.size()) + " bytes" +
                       (sends[index].image ? ", an image" : "") + ") does not follow at byte " +
                       std::to_string(at) + ": its byte " + std::to_string(same) + " is " +
                       Hex(expected, same, 8) + ", arrived " + Hex(arrived, at + same, 8);
    // A send that came once more than the program said.
    for (size_t earlier = index; earlier-- > 0;)
        if (!sends[earlier].bytes.empty() && ArrivedAt(arrived, at, sends[earlier].bytes)) {
            text += " (send " + std::to_string(earlier + 1) + " again)";
            break;
        }
    return text;
}

}  // namespace arrivals

// Whether `arrived` is `sends` by the rule above, with `resends` second sends reported.
inline ::testing::AssertionResult ArrivedAsSent(const std::vector<ExpectedSend>& sends,
                                                const std::vector<uint8_t>& arrived,
                                                unsigned long resends) {
    // Where the sends matched so far may end in `arrived`, with the fewest earlier attempts
    // that take it there.
    std::map<size_t, unsigned long> ends = {{0, 0}};
    const auto reported = " (" + std::to_string(arrived.size()) + " bytes arrived, " +
                          std::to_string(resends) + " second send(s) reported)";
    for (size_t index = 0; index < sends.size(); ++index) {
        const ExpectedSend& send = sends[index];
        std::set<std::vector<uint8_t>> messages;
        for (const auto& [offset, length] :
             SplitSysexMessages(send.bytes.data(), send.bytes.size()))
            messages.emplace(send.bytes.begin() + static_cast<long>(offset),
                             send.bytes.begin() + static_cast<long>(offset + length));
        std::map<size_t, unsigned long> next;
        auto reach = [&](size_t at, unsigned long attempts) {
            const auto [found, fresh] = next.emplace(at, attempts);
            if (!fresh)
                found->second = std::min(found->second, attempts);
        };
        for (const auto& [at, attempts] : ends) {
            if (arrivals::ArrivedAt(arrived, at, send.bytes))
                reach(at + send.bytes.size(), attempts);
            if (!send.image || attempts >= resends)
                continue;
            // The earlier attempts run from `at` to `from`. Each whole image in that run was an
            // attempt of its own, and so was each stretch of messages before, between or after
            // them: the fewest attempts the run can be.
            unsigned long closed = 0;  // attempts up to the last whole image in the run
            size_t lastWholeEnd = at;
            for (size_t from = at, length;
                 (length = arrivals::MessageAt(arrived, from, messages));) {
                from += length;
                const size_t size = send.bytes.size();
                if (from - lastWholeEnd >= size &&
                    arrivals::ArrivedAt(arrived, from - size, send.bytes)) {
                    closed += (from - size > lastWholeEnd ? 1 : 0) + 1;
                    lastWholeEnd = from;
                }
                const unsigned long run = closed + (from > lastWholeEnd ? 1 : 0);
                if (attempts + run > resends)
                    break;
                if (arrivals::ArrivedAt(arrived, from, send.bytes))
                    reach(from + size, attempts + run);
            }
        }
        if (next.empty())
            return ::testing::AssertionFailure()
                   << arrivals::Mismatch(sends, index, arrived, ends.rbegin()->first) << reported;
        ends = std::move(next);
    }
    if (ends.count(arrived.size()))
        return ::testing::AssertionSuccess();
    const size_t last = ends.rbegin()->first;
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << arrived.size() - last << " bytes arrived after the last send, from byte " << last
            << ": " << arrivals::Hex(arrived, last, 8);
    for (size_t index = sends.size(); index-- > 0;)
        if (!sends[index].bytes.empty() && arrivals::ArrivedAt(arrived, last, sends[index].bytes)) {
            failure << " (send " << index + 1 << " again)";
            break;
        }
    return failure << reported;
}

namespace arrivals {

constexpr uint8_t MARKER_FUNCTION = 0x0F;
const std::vector<uint8_t> MARKER_DATA = {0x4D, 0x41, 0x52, 0x4B};  // "MARK"

// `arrived` without the markers in it (an earlier test step's, or a marker sent a second time).
inline std::vector<uint8_t> WithoutMarkers(const std::vector<uint8_t>& arrived) {
    std::vector<uint8_t> kept;
    for (const auto& [offset, length] : SplitSysexMessages(arrived.data(), arrived.size())) {
        const uint8_t* message = arrived.data() + offset;
        const bool marker = length == 13 && message[0] == SYSEX_START &&
                            message[5] == MARKER_FUNCTION &&
                            std::equal(MARKER_DATA.begin(), MARKER_DATA.end(), message + 6);
        if (!marker)
            kept.insert(kept.end(), message, message + length);
    }
    return kept;
}

}  // namespace arrivals

// A message that nothing but a test sends: after an action, it shows where everything that came
// of the action ends. Each call gives another one.
inline std::vector<uint8_t> MarkerMessage(uint8_t model) {
    static uint8_t count = 0;
    const std::vector<uint8_t>& mark = arrivals::MARKER_DATA;
    return BuildDeviceMessage(
        model, arrivals::MARKER_FUNCTION,
        {mark[0], mark[1], mark[2], mark[3], static_cast<uint8_t>(count++ & 0x7F)});
}

// What the simulator received from byte `from` on, up to where `marker` begins, once the marker
// has arrived; `from` then moves past the marker. Markers sent before this one are left out.
// Nothing when the marker has not arrived within SIMULATOR_WAIT.
inline std::optional<std::vector<uint8_t>> ArrivalsBefore(const SimulatorProcess& sim, size_t& from,
                                                          const std::vector<uint8_t>& marker) {
    const auto deadline = std::chrono::steady_clock::now() + SIMULATOR_WAIT;
    size_t looked = static_cast<size_t>(-1);
    for (;;) {
        // The record is read again only when it has grown.
        if (const size_t size = sim.RecordedSize(); size != looked) {
            looked = size;
            const std::vector<uint8_t> arrived = sim.RecordedBytesFrom(from);
            const auto found =
                std::search(arrived.begin(), arrived.end(), marker.begin(), marker.end());
            if (found != arrived.end()) {
                from += static_cast<size_t>(found - arrived.begin()) + marker.size();
                return arrivals::WithoutMarkers(std::vector<uint8_t>(arrived.begin(), found));
            }
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Where a test starts comparing what arrived: a byte of the simulator's record, and how many
// images the link had sent a second time by then.
struct ArrivalCursor {
    size_t byte = 0;
    unsigned long resends = 0;
};

inline ArrivalCursor CursorNow(const SimulatorProcess& sim, const CDeviceLink& link) {
    return {sim.RecordedSize(), link.LateCycleResends()};
}

namespace arrivals {

// Sends a marker over `link`; the one sent, or nothing with `failure` set. A marker whose send
// met a late cycle twice proves nothing either way, and another one is sent (what arrived of
// the failed one is left out with the other markers).
inline std::optional<std::vector<uint8_t>> SendMarker(CDeviceLink& link,
                                                      ::testing::AssertionResult& failure) {
    LinkResult sent;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<uint8_t> marker = MarkerMessage(link.Model());
        if ((sent = link.SendImage(marker)))
            return marker;
    }
    failure = ::testing::AssertionFailure() << "no marker could be sent: " << sent.reason;
    return std::nullopt;
}

}  // namespace arrivals

// Sends a marker over `link` after what it sent, and whether what `sim` received from `from` up
// to the marker is `sends` (ArrivedAsSent, with the second sends the link made since `from`).
// `from` then moves past the marker.
inline ::testing::AssertionResult ArrivedBeforeMarker(CDeviceLink& link,
                                                      const SimulatorProcess& sim,
                                                      ArrivalCursor& from,
                                                      const std::vector<ExpectedSend>& sends) {
    // Counted before the marker goes: a second send of the marker itself is not one of them.
    const unsigned long resends = link.LateCycleResends() - from.resends;
    ::testing::AssertionResult failure = ::testing::AssertionSuccess();
    const auto marker = arrivals::SendMarker(link, failure);
    from.resends = link.LateCycleResends();
    if (!marker)
        return failure;
    const auto arrived = ArrivalsBefore(sim, from.byte, *marker);
    if (!arrived)
        return ::testing::AssertionFailure() << "the marker did not arrive";
    return ArrivedAsSent(sends, *arrived, resends);
}

// Sends a marker over `link` and moves `from` past it once it has arrived, whatever came before
// it: what a failed send left, which no rule describes, is passed over so.
inline ::testing::AssertionResult SkipToMarker(CDeviceLink& link, const SimulatorProcess& sim,
                                               ArrivalCursor& from) {
    ::testing::AssertionResult failure = ::testing::AssertionSuccess();
    const auto marker = arrivals::SendMarker(link, failure);
    from.resends = link.LateCycleResends();
    if (!marker)
        return failure;
    if (!ArrivalsBefore(sim, from.byte, *marker))
        return ::testing::AssertionFailure() << "the marker did not arrive";
    return ::testing::AssertionSuccess();
}

// For the program run as a process, which sends no marker message: whether what `sim` received
// from byte `from` on is `sends`, waiting until it is (or SIMULATOR_WAIT has passed; then the
// last look's failure). `resends` tells how many images the program reported sending a second
// time, at each look. With no marker after them, sends that come later are not seen.
inline ::testing::AssertionResult ArrivesAsSent(const SimulatorProcess& sim, size_t from,
                                                const std::vector<ExpectedSend>& sends,
                                                const std::function<unsigned long()>& resends) {
    const auto deadline = std::chrono::steady_clock::now() + SIMULATOR_WAIT;
    size_t looked = static_cast<size_t>(-1);
    ::testing::AssertionResult last = ::testing::AssertionFailure() << "nothing arrived";
    for (;;) {
        if (const size_t size = sim.RecordedSize(); size != looked) {
            looked = size;
            if ((last = ArrivedAsSent(sends, sim.RecordedBytesFrom(from), resends())))
                return last;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The same with a marker: the program made to send an image that it sends nowhere else in the
// test (a key that selects another preset, say). Whether what `sim` received from byte `from` on,
// through the first whole `marker`, is `sends` and then the marker, once the marker has arrived.
inline ::testing::AssertionResult ArrivedThroughMarker(
    const SimulatorProcess& sim, size_t from, std::vector<ExpectedSend> sends,
    const std::vector<uint8_t>& marker, const std::function<unsigned long()>& resends) {
    const auto deadline = std::chrono::steady_clock::now() + SIMULATOR_WAIT;
    for (;;) {
        const std::vector<uint8_t> arrived = sim.RecordedBytesFrom(from);
        const auto found =
            std::search(arrived.begin(), arrived.end(), marker.begin(), marker.end());
        if (found != arrived.end()) {
            // Read once the marker is there: the program reports a second send before it starts.
            const unsigned long reported = resends();
            sends.push_back(ImageSend(marker));
            return ArrivedAsSent(
                sends,
                std::vector<uint8_t>(arrived.begin(), found + static_cast<long>(marker.size())),
                reported);
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return ::testing::AssertionFailure()
                   << "the marker did not arrive; "
                   << ArrivedAsSent(sends, arrived, resends()).message();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
