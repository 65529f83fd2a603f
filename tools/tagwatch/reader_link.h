// The monitor's link driven from a console: a tag table and the ReaderConnection that fills it,
// opened at once; gives them their one-second tick, tells the link's changes on standard error and
// collects what the receive thread sees (sightings into a queue, the reader's answers to requests).
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "protocol/reader_codec.h"
#include "protocol/reader_connection.h"
#include "tags/tag_table.h"
#include "tools/tagwatch/event_queue.h"

class ReaderLink {
  public:
    // `sightings` may be null: tag reports then only reach the table.
    ReaderLink(const std::string& reader, EventQueue* sightings);
    ~ReaderLink();  // closes the link

    // Runs the tick when one is due (the table's ageing first, then the link's step, as the
    // monitor does); true when it ran. The first tick is due at once, so the first login goes
    // out without waiting a second.
    bool step();
    // Steps until logged in; false when `seconds` pass first or a stop is requested.
    bool waitForLogin(int seconds, const std::atomic<bool>& stop);
    bool loggedIn() const;
    double secondsSinceOpen() const;

    // The type of the last answer to a tag request (TagAlertAck, ...) since the last clear.
    int answer() const { return lastAnswer.load(); }
    void clearAnswer() { lastAnswer.store(0); }

    TagTable& table() { return table_; }
    ReaderConnection& connection() { return connection_; }

  private:
    static void onFrame(void* context, const ReaderCodec::Received& frame);
    void onTagReport(const ReaderCodec::Received& frame);

    std::string reader;
    EventQueue* sightings;
    TagTable table_;
    ReaderConnection connection_{table_};
    std::atomic<int> lastAnswer{0};
    bool wasLoggedIn = false;
    std::chrono::steady_clock::time_point opened;
    std::chrono::steady_clock::time_point nextTick;
};
