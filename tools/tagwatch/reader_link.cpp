/*
 * Runs one reader's link from a console thread while the connection's receive thread delivers
 * frames. The constructor registers onFrame as the frame observer and opens the connection at
 * once. The caller then calls step repeatedly, and step runs at most one tick a second: it ages
 * the table, ticks the connection and logs login changes. onFrame counts reports, keeps the type
 * of the last answer in an atomic for answer(), and turns each tag report into a place report and
 * a sighting event. wasLoggedIn is shared by step and noticeLogin, so each login is logged only
 * once.
 */
#include "tools/tagwatch/reader_link.h"

#include <cstdio>

#include "platform/thread.h"
#include "tools/tagwatch/place_feed.h"

ReaderLink::ReaderLink(const std::string& readerName, const std::string& readerAddress,
                       site::Outlet* sightingOutlet, PlaceFeed* placeFeed, std::int32_t readerIndex)
    : name(readerName),
      address(readerAddress),
      sightings(sightingOutlet),
      places(placeFeed),
      index(readerIndex) {
    // The observer is set before the open, so frames that arrive right after the open already
    // reach the link.
    connection_.setFrameObserver(onFrame, this);
    std::fprintf(stderr, "tagwatch: %s: logging in to %s:%d\n", name.c_str(), address.c_str(),
                 READER_PORT);
    connection_.open(address.c_str());
    table_.restart();
    opened = std::chrono::steady_clock::now();
    // Setting the next tick to the opening time makes the first step due at once.
    nextTick = opened;
}

ReaderLink::~ReaderLink() {
    // The observer is cleared last, after the table halts and the connection closes.
    table_.halt();
    connection_.close();
    connection_.setFrameObserver(nullptr, nullptr);
    std::fprintf(stderr, "tagwatch: %s: link closed\n", name.c_str());
}

bool ReaderLink::step() {
    auto now = std::chrono::steady_clock::now();
    if (now < nextTick) return false;
    // Example: with a tick due at 10 s, a call at 10.2 s sets the next one to 11 s. A caller
    // stalled until 13.5 s finds 11 s past, so the next tick is set to 14.5 s.
    nextTick += std::chrono::seconds(1);
    // A stalled caller catches up with one tick, not a burst of them.
    if (nextTick < now) nextTick = now + std::chrono::seconds(1);
    table_.age();
    connection_.tick();
    // Only a result of exactly 1 counts as logged in.
    bool isIn = connection_.isLoggedIn() == 1;
    if (isIn && !wasLoggedIn) std::fprintf(stderr, "tagwatch: %s: logged in\n", name.c_str());
    if (!isIn && wasLoggedIn)
        std::fprintf(stderr, "tagwatch: %s: link lost (%d s without a frame), logging in again\n",
                     name.c_str(), static_cast<int>(SILENCE_LIMIT));
    wasLoggedIn = isIn;
    return true;
}

// Polls every 10 ms and checks the stop each round. The limit is measured from the opening of the
// link, not from this call.
bool ReaderLink::waitForLogin(int seconds, const std::atomic<bool>& stop) {
    while (!stop.load()) {
        step();
        if (noticeLogin()) return true;
        if (secondsSinceOpen() >= seconds) return false;
        os::sleepMs(10);
    }
    return false;
}

bool ReaderLink::noticeLogin() {
    if (!loggedIn()) return false;
    // Setting wasLoggedIn here keeps the next step from logging the same login a second time.
    if (!wasLoggedIn) std::fprintf(stderr, "tagwatch: %s: logged in\n", name.c_str());
    wasLoggedIn = true;
    return true;
}

bool ReaderLink::loggedIn() const {
    return connection_.isLoggedIn() == 1;
}

double ReaderLink::secondsSinceOpen() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
}

void ReaderLink::onFrame(void* context, const ReaderCodec::Received& frame) {
    auto* link = static_cast<ReaderLink*>(context);
    switch (frame.type) {
        case TagReport:
            // The count orders no other data, so relaxed ordering is enough.
            link->reports.fetch_add(1, std::memory_order_relaxed);
            link->onTagReport(frame);
            break;
        case TagAlertAck:
        case TagAlertReject:
        case SmsAck:
        case SmsReject:
            // Only the type is kept, and a later answer overwrites an earlier one until
            // clearAnswer.
            link->lastAnswer.store(frame.type);
            break;
        default:
            break;
    }
}

// The line carries the report's own state and extra bytes, and the table's estimate from the
// last three samples, which the connection has just updated.
void ReaderLink::onTagReport(const ReaderCodec::Received& frame) {
    // With nowhere to send it, the report is not even decoded; a frame that fails to decode is
    // dropped.
    if (!sightings && !places) return;
    ReaderCodec::TagReportFields report;
    if (!ReaderCodec::decodeTagReport(frame, &report)) return;
    if (places) places->report(index, report);
    if (!sightings) return;
    TagEvent event{};
    event.kind = EventKind::SIGHTING;
    // The event points at `name`, which is why the name must outlive the link.
    event.reader = name.c_str();
    event.time = os::localTime();
    event.station = report.station;
    event.tagId = report.tagId;
    event.state = report.state;
    event.extraCount = report.extraCount;
    // At most TAG_EXTRA_MAX extra bytes are copied, whatever extraCount says, while extraCount
    // itself is passed on as reported.
    for (int k = 0; k < report.extraCount && k < TAG_EXTRA_MAX; ++k)
        event.extra[k] = report.extra[k];
    TagRowView row;
    if (table_.findRow(report.tagId, report.station, &row)) {
        event.distance = row.distance;
        event.rssi = row.strongestRssi;
    } else {
        // A full table keeps no record of it: the report's own signal is all there is.
        event.distance = DISTANCE_OFFLINE;
        event.rssi = report.rssi;
    }
    sightings->sighting(event);
}
