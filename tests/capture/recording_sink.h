/*
 * Turns the capture message sink's callbacks into test data. Decoded responses and requests, CRC
 * mismatches and dropped bytes become Expected items built from the message place's time,
 * connection, direction, ATT handle and side, so they compare directly with a session's
 * expectations. Undecodable payloads and link problems are kept as text, overflows as the word
 * "overflow", and subscriptions as connection and handle pairs. Each controller is listed once, in
 * the order the items first name it.
 */
#pragma once
// A MessageSink that keeps everything, in the shape the session's expectations have.

#include <algorithm>
#include <string>
#include <vector>

#include "streams/message_sink.h"
#include "test_session.h"

namespace zris::testing {

class RecordingSink final : public capture::MessageSink {
public:
    std::vector<Expected> items;
    std::vector<std::string> problems;
    std::vector<std::string> undecodable;
    std::vector<capture::ControllerIndex> controllers;  // of the items, in order of first appearance
    std::vector<std::pair<uint32_t, uint16_t>> subscriptions;  // connection and CCCD handle of each

    void on_response(const capture::MessagePlace& place, const InsoleResp& message, std::span<const uint8_t>) override { add(place, message); }
    void on_request(const capture::MessagePlace& place, const InsoleReq& message, std::span<const uint8_t>) override { add(place, message); }
    // Only the fact of the mismatch is kept, so the item equals any expected BadCrc whatever the
    // event held.
    void on_crc_mismatch(const capture::MessagePlace& place, const ParserEvent::CrcMismatch&) override {
        add(place, Expected::BadCrc{});
    }
    void on_undecodable(const capture::MessagePlace&, std::span<const uint8_t>, const DecodeError& error) override {
        undecodable.push_back(error.message());
    }
    void on_dropped(const capture::MessagePlace& place, std::span<const uint8_t> bytes) override {
        // The dropped bytes are copied into a Garbage item, which is compared byte for byte with
        // the session's garbage runs.
        add(place, Expected::Garbage{{bytes.begin(), bytes.end()}});
    }
    void on_overflow(const capture::MessagePlace&, const ParserEvent::BufferOverflow&) override {
        problems.push_back("overflow");
    }
    void on_link_problem(const capture::LinkPlace&, std::string_view problem) override {
        problems.emplace_back(problem);
    }
    void on_subscription(const capture::MessagePlace& place) override {
        // Subscriptions go to their own list rather than into items, so they never shift the item
        // order that is compared with expectations.
        subscriptions.emplace_back(place.link.connection, place.att_handle);
    }

private:
    template <class What>
    void add(const capture::MessagePlace& place, What what) {
        if (std::find(controllers.begin(), controllers.end(), place.link.controller) == controllers.end()) {
            controllers.push_back(place.link.controller);
        }
        // from_insole is true only for InsoleToHost; any other direction counts as host to insole.
        items.push_back(Expected{place.link.time_us, place.link.connection,
                                 place.link.direction == capture::Direction::InsoleToHost, place.att_handle,
                                 std::move(what), place.side});
    }
};

}  // namespace zris::testing
