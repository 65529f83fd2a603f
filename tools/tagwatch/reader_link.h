// The monitor's link driven from a console: a tag table and the ReaderConnection that fills it,
// opened at once; gives them their one-second tick, tells the link's changes on standard error and
// collects what the receive thread sees (sightings for an outlet, reports into the site's places,
// the reader's answers to requests). Every message names the reader.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "protocol/reader_codec.h"
#include "protocol/reader_connection.h"
#include "site/outlet.h"
#include "tags/tag_table.h"

class PlaceFeed;

class ReaderLink {
  public:
    // The reader `name` at the dotted `address`, number `index` of the site. `sightings` and
    // `places` may be null: tag reports then only reach the table. `name` must outlive the
    // link (events carry it).
    ReaderLink(const std::string& name, const std::string& address, site::Outlet* sightings,
               PlaceFeed* places = nullptr, std::int32_t index = 0);
    ~ReaderLink();  // closes the link

    // Runs the tick when one is due (the table's ageing first, then the link's step, as the
    // monitor does); true when it ran. The first tick is due at once, so the first login goes
    // out without waiting a second.
    bool step();
    // Steps until logged in; false when `seconds` pass first or a stop is requested.
    bool waitForLogin(int seconds, const std::atomic<bool>& stop);
    // True when logged in; tells a new login at once rather than on the next tick.
    bool noticeLogin();
    bool loggedIn() const;
    const std::string& readerName() const { return name; }
    double secondsSinceOpen() const;

    // The type of the last answer to a tag request (TagAlertAck, ...) since the last clear.
    int answer() const { return lastAnswer.load(); }
    void clearAnswer() { lastAnswer.store(0); }

    // Tag reports received since the link was made; readable from any thread.
    std::uint64_t reportCount() const { return reports.load(std::memory_order_relaxed); }
    const std::string& readerAddress() const { return address; }

    TagTable& table() { return table_; }
    ReaderConnection& connection() { return connection_; }

  private:
    static void onFrame(void* context, const ReaderCodec::Received& frame);
    void onTagReport(const ReaderCodec::Received& frame);

    const std::string& name;
    std::string address;
    site::Outlet* sightings;
    PlaceFeed* places;
    std::int32_t index;
    TagTable table_;
    ReaderConnection connection_{table_};
    std::atomic<int> lastAnswer{0};
    std::atomic<std::uint64_t> reports{0};
    bool wasLoggedIn = false;
    std::chrono::steady_clock::time_point opened;
    std::chrono::steady_clock::time_point nextTick;
};
