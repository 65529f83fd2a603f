// The site in a browser: an outlet that serves the page, the JSON API, the live event stream
// and /metrics from a server thread of its own. What the service hands over (place events, link
// changes) goes through a bounded queue to that thread, which keeps the live views and feeds the
// event-stream clients; commands and history queries wait on threads of their own. Nothing here
// ever holds up the reader links.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "site/http/commands.h"
#include "site/http/live_json.h"
#include "site/http/server.h"
#include "site/http/site_view.h"
#include "site/http/target.h"
#include "site/http/worker.h"
#include "site/outlet.h"

namespace site {
namespace http {

// One of the page's files, embedded in the program.
struct AssetFile {
    const char* type = "";
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};
using AssetLookup = std::function<bool(const std::string& path, AssetFile* file)>;

struct HttpConfig {
    std::string address = "127.0.0.1";
    int port = 0;       // 0: any free port (tests)
    std::string token;  // empty: every command is refused
    int alertMinutes = 10;
    int answerMs = 3000;  // how long a command waits for the reader's answer
    std::string version;
    ServerLimits limits;
    int eventQueue = 65536;  // place events and link changes waiting for the server thread
    int refreshMs = 250;     // how often the tags are compared for the `tag` events
    int keepAliveMs = 15000;
    AssetLookup assets;  // null: no page
};

class HttpOutlet final : public Outlet {
  public:
    HttpOutlet(HttpConfig config, SiteView site);
    ~HttpOutlet() override;

    bool start(std::string* error) override;
    void placeEvent(const TagEvent& event) override;
    void linkChange(const LinkChange& change) override;
    void metrics(std::string* out) const override;
    void finish(int graceMs) override;

    int port() const { return server_.port(); }

  private:
    struct Pending {
        bool link;
        TagEvent event;     // a place event
        LinkChange change;  // a link change
    };
    struct TagSeen {
        TagPlaceRow row{};
        std::int64_t sentMs = -1000000;  // steady ms of the last `tag` event
        bool changed = false;
    };

    void push(const Pending& pending);
    void drain();
    void sendIfFull(std::string* batch);
    void refresh();
    std::vector<LinkFigures> linkFigures() const;
    // What a new client of the event stream is sent first: each reader's link as it is now, so
    // that a login before it connected is not lost on it.
    std::string streamOpening() const;

    // The request's answer; on the server thread (api.cpp).
    void handle(const Request& request, Respond respond);
    void handleHistory(Endpoint endpoint, const Target& target, Respond respond);
    void handleCommand(Endpoint endpoint, const Request& request, Respond respond);
    Response live(Endpoint endpoint);
    Response asset(const std::string& path);

    HttpConfig config_;
    SiteView site_;
    std::vector<std::string> names_;
    Server server_;
    Commands commands_;
    Worker history_;
    std::unique_ptr<History> historyStore_;  // the history worker's only

    std::mutex queueMutex_;
    std::vector<Pending> queue_;
    std::vector<Pending> drained_;  // the server thread's
    std::atomic<std::uint64_t> droppedEvents_{0};
    std::array<std::atomic<std::uint64_t>, 5> placeEvents_{};

    // The server thread's, and under liveMutex_ where metrics() reads them.
    mutable std::mutex liveMutex_;
    std::vector<TagPlaceRow> rows_;
    PlaceCounts counts_;
    Clocks clocks_;
    std::unordered_map<std::uint32_t, Calibration> calibration_;
    std::unordered_map<std::uint32_t, TagSeen> seen_;
    bool finished_ = false;
};

}  // namespace http
}  // namespace site
