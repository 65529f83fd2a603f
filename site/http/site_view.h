// What the browser's outlet sees of the running service, as small interfaces so that it needs
// nothing of tagwatch's own classes and tests hand it fakes: each reader's link (its figures,
// and the sending of tag commands with the reader's answer), the places' rows, the other
// outlets' figures, and how to open the history and read a time.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "site/history.h"
#include "site/http/params.h"
#include "site/outlet.h"
#include "site/places.h"

namespace site {
namespace http {

struct LinkFigures {
    bool loggedIn = false;
    std::uint64_t logins = 0;
    std::uint64_t reports = 0;
    std::uint64_t accepted = 0;  // frames that passed the checks
    std::uint64_t tooShort = 0;
    std::uint64_t badMagic = 0;
    std::uint64_t badLength = 0;
    std::uint64_t badChecksum = 0;
};

// One reader's link. Everything here may be called from the outlet's threads while the link
// is open; the sends reach the reader only while logged in.
class ReaderPort {
  public:
    virtual ~ReaderPort() = default;
    virtual const std::string& name() const = 0;
    virtual const std::string& address() const = 0;
    virtual LinkFigures figures() const = 0;
    virtual void sendAlert(std::int32_t station, std::uint32_t tagId, bool on) = 0;
    virtual void sendSms(std::int32_t station, std::uint32_t tagId, std::int32_t number,
                         const std::string& gbkText) = 0;
    // The message type of the last answer to a tag request since clearAnswer(); 0 for none.
    virtual int answer() const = 0;
    virtual void clearAnswer() = 0;
};

struct SiteView {
    std::vector<ReaderPort*> readers;  // in the site's order: a Place's reader indexes it
    // Every tag's place row, and the places' clock reading in which their times are told.
    std::function<void(std::vector<TagPlaceRow>* rows, std::int64_t* nowMs)> placeRows;
    // Every outlet's figures, this one's included; null: this one's alone.
    const Outlet* allOutlets = nullptr;
    // Null: the service keeps no history.
    std::function<std::unique_ptr<History>(std::string* error)> openHistory;
    TimeParser parseTime;
};

}  // namespace http
}  // namespace site
