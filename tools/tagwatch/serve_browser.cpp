/*
 * Builds serve's browser outlet. openBrowserOutlet does nothing without --http. Otherwise
 * openBrowser fills an HttpConfig from the options and adds a BrowserOutlet to the fan. The outlet
 * makes its HttpOutlet only in start(), because the reader links exist only from then on. There it
 * wraps each link in a LinkPort and gives the view a place-snapshot callback, a time parser and
 * the whole fan; with --db it also gives a factory that opens a store backend of its own for each
 * history question. start() registers finish(0) in beforeLinksClose, so the server stops before
 * the links it reads and sends through close.
 */
#include "tools/tagwatch/serve_browser.h"

#include "site/http/http_outlet.h"
#include "site/http/token.h"
#include "site/query_time.h"
#include "site/store/backend.h"
#include "site/web/assets.h"

namespace {

// A reader's link as the browser's outlet sees it.
class LinkPort final : public site::http::ReaderPort {
  public:
    explicit LinkPort(ReaderLink& link) : link_(link) {}

    // The name and address come straight from the link, so the returned references live as long as
    // the link.
    const std::string& name() const override { return link_.readerName(); }
    const std::string& address() const override { return link_.readerAddress(); }
    // Builds a fresh set of counts on each call: the link's login and report counts, and the
    // connection's frame count for each codec outcome.
    site::http::LinkFigures figures() const override {
        ReaderConnection& connection = link_.connection();
        site::http::LinkFigures figures;
        figures.loggedIn = link_.loggedIn();
        figures.logins = connection.loginCount();
        figures.reports = link_.reportCount();
        figures.accepted = connection.frameCount(ReaderCodec::ACCEPTED);
        figures.tooShort = connection.frameCount(ReaderCodec::TOO_SHORT);
        figures.badMagic = connection.frameCount(ReaderCodec::BAD_MAGIC);
        figures.badLength = connection.frameCount(ReaderCodec::BAD_LENGTH);
        figures.badChecksum = connection.frameCount(ReaderCodec::BAD_CHECKSUM);
        return figures;
    }
    // The sends read only what the link fixed when it opened; the serve loop's own sends on the
    // same socket do not disturb them.
    void sendAlert(std::int32_t station, std::uint32_t tagId, bool on) override {
        // Maps the page's on/off onto the connection's ALERT_ON / ALERT_OFF codes.
        link_.connection().sendTagAlert(station, tagId, on ? ALERT_ON : ALERT_OFF);
    }
    void sendSms(std::int32_t station, std::uint32_t tagId, std::int32_t number,
                 const std::string& gbkText) override {
        // The text is passed on as the bytes the HTTP side hands over, as a C string.
        link_.connection().sendSms(station, tagId, number, gbkText.c_str());
    }
    int answer() const override { return link_.answer(); }
    void clearAnswer() override { link_.clearAnswer(); }

  private:
    // A reference, so the link must outlive the port; the server is finished in beforeLinksClose,
    // before the links close.
    ReaderLink& link_;
};

// The browser's outlet with the ports it reads the links through.
class BrowserOutlet final : public site::Outlet {
  public:
    // `historyAt`: where the store keeps the history (--db); empty: no history.
    BrowserOutlet(ServeSite& site, site::OutletFan* fan, site::http::HttpConfig config,
                  std::string historyAt)
        : site_(site), fan_(fan), config_(std::move(config)), historyAt_(std::move(historyAt)) {}

    // The links exist from here on.
    bool start(std::string* error) override {
        // The view is built here and not in the constructor, because site_.links is filled only
        // after the outlets open.
        site::http::SiteView view;
        for (auto& link : site_.links) {
            // ports_ owns each port and the view keeps raw pointers, so ports_ must stay intact
            // while the server runs. The readers appear in the links' order, which is also the
            // order of site.names.
            ports_.push_back(std::make_unique<LinkPort>(*link));
            view.readers.push_back(ports_.back().get());
        }
        // The pointer is read once, at start; the callback dereferences it without a check, so
        // places must be set before start runs.
        PlaceFeed* places = site_.places;
        // The clock is read before the rows are taken, so the rows are never older than the time
        // reported with them.
        view.placeRows = [places](std::vector<site::TagPlaceRow>* rows, std::int64_t* nowMs) {
            *nowMs = places->nowMs();
            places->rows(rows);
        };
        // The server gets the whole fan, this outlet included, and not just itself.
        view.allOutlets = fan_;
        view.parseTime = [](const std::string& text, std::int64_t nowMs, std::int64_t* utcMs,
                            std::string* error) {
            return site::parseQueryTime(text, nowMs, utcMs, error);
        };
        // Without --db, openHistory is left unset and the server has no history to ask.
        if (!historyAt_.empty()) {
            // The path is copied into the callback, so the callback does not depend on this
            // outlet's member.
            std::string where = historyAt_;
            // Each question asks through a reader's connection of its own, never the recorder's.
            view.openHistory = [where](std::string* error) -> std::unique_ptr<site::History> {
                site::store::OpenFailure failure = site::store::OpenFailure::NONE;
                // Opens with create=false, where the recorder opens with true; a question never
                // creates the store. The failure kind is not looked at, only the error text.
                return site::store::openBackend(where, false, &failure, error);
            };
        }
        outlet_ = std::make_unique<site::http::HttpOutlet>(config_, std::move(view));
        // The raw pointer captured below stays valid because outlet_ owns the server until this
        // outlet is destroyed.
        site::http::HttpOutlet* outlet = outlet_.get();
        // The server reads the links (the metrics, the readers' figures) and its commands send
        // through them: all of it stops before the links go, not after.
        site_.beforeLinksClose.push_back([outlet] { outlet->finish(0); });
        return outlet_->start(error);
    }
    // Until start has made the server, events, link changes, metrics and finish are dropped here.
    void placeEvent(const TagEvent& event) override {
        if (outlet_) outlet_->placeEvent(event);
    }
    void linkChange(const site::LinkChange& change) override {
        if (outlet_) outlet_->linkChange(change);
    }
    void metrics(std::string* out) const override {
        if (outlet_) outlet_->metrics(out);
    }
    void finish(int graceMs) override {
        if (outlet_) outlet_->finish(graceMs);
    }

  private:
    ServeSite& site_;
    site::OutletFan* fan_;
    site::http::HttpConfig config_;
    std::string historyAt_;
    std::vector<std::unique_ptr<LinkPort>> ports_;
    std::unique_ptr<site::http::HttpOutlet> outlet_;
};

int openBrowser(ServeSite& site, site::OutletFan* outlets, const std::string& historyAt,
                std::string* error) {
    const WatchOptions& options = site.options;
    site::http::HttpConfig config;
    config.address = options.httpAddress;
    config.port = options.httpPort;
    config.alertMinutes = options.alertMinutes;
    // The answer wait is given in seconds and the server wants milliseconds: 3 seconds becomes
    // 3000.
    config.answerMs = options.answerSeconds * 1000;
    config.version = TAGWATCH_VERSION;
    // Page files are looked up among the embedded assets; an unknown path answers false.
    config.assets = [](const std::string& path, site::http::AssetFile* file) {
        const site::web::Asset* asset = site::web::findAsset(path);
        if (!asset) return false;
        *file = site::http::AssetFile{asset->type, asset->data, asset->size};
        return true;
    };
    // The token file is read only when one was given. A file that cannot be read is a usage error,
    // with readTokenFile's own message.
    if (!options.tokenFile.empty() &&
        !site::http::readTokenFile(options.tokenFile, &config.token, error))
        return EXIT_BAD_USAGE;
    // The fan is both where this outlet is added and what the view exposes as allOutlets.
    outlets->add(std::make_unique<BrowserOutlet>(site, outlets, std::move(config), historyAt));
    return EXIT_OK;
}

}  // namespace

int openBrowserOutlet(ServeSite& site, site::OutletFan* outlets, std::string* error) {
    // An empty address means --http was not given: no outlet, and no error.
    if (site.options.httpAddress.empty()) return EXIT_OK;
    // History questions go to the same --db store that the recorder writes.
    return openBrowser(site, outlets, site.options.db, error);
}
