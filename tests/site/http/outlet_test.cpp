// The browser's outlet in-process, on a loopback address of its own, against fake reader links
// and a fake history: every endpoint's answers and refusals, the commands and their token, the
// event stream, and the limits that keep a client from holding anything up.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "protocol/reader_codec.h"
#include "site/http/http_outlet.h"
#include "tests/site/http/http_client.h"
#include "tests/support/eventually.h"
#include "tests/support/test_addresses.h"

namespace site {
namespace http {
namespace {

using test::exchange;

// Stands in for a reader link. Each command sent is recorded as text under a mutex, because the
// outlet sends from its own threads while the test reads sent(). The reply fields decide what
// answer() shows after each send.
class FakePort final : public ReaderPort {
  public:
    FakePort(std::string name, std::string address, bool loggedIn)
        : name_(std::move(name)), address_(std::move(address)), loggedIn_(loggedIn) {}

    const std::string& name() const override { return name_; }
    const std::string& address() const override { return address_; }
    // Fixed counts let the readers listing be checked exactly. LiveViews expects each entry to
    // hold only name, address, logged_in, logins and reports, so badChecksum must not appear
    // there.
    LinkFigures figures() const override {
        LinkFigures figures;
        figures.loggedIn = loggedIn_;
        figures.logins = loggedIn_ ? 1 : 0;
        figures.reports = 42;
        figures.badChecksum = 3;
        return figures;
    }
    void sendAlert(std::int32_t station, std::uint32_t tagId, bool on) override {
        std::lock_guard<std::mutex> hold(mutex_);
        sent_.push_back(std::string(on ? "alert on " : "alert off ") + std::to_string(station) +
                        " " + std::to_string(tagId));
        // The reply is read at send time, so storing replyAlert_ before a post decides what that
        // command sees. A stored 0 leaves answer() at 0, which the outlet reports as "no answer".
        answer_.store(replyAlert_.load());
    }
    void sendSms(std::int32_t station, std::uint32_t tagId, std::int32_t number,
                 const std::string& gbkText) override {
        std::lock_guard<std::mutex> hold(mutex_);
        sent_.push_back("sms " + std::to_string(station) + " " + std::to_string(tagId) + " " +
                        std::to_string(number) + " " + gbkText);
        answer_.store(replySms_.load());
    }
    int answer() const override { return answer_.load(); }
    void clearAnswer() override { answer_.store(0); }

    // Returns a copy taken under the lock, so a caller can inspect it while sends go on.
    std::vector<std::string> sent() {
        std::lock_guard<std::mutex> hold(mutex_);
        return sent_;
    }
    // Public so that a test can change the next reply. Both default to acknowledging.
    std::atomic<int> replyAlert_{TagAlertAck};
    std::atomic<int> replySms_{SmsAck};

  private:
    std::string name_;
    std::string address_;
    bool loggedIn_;
    std::atomic<int> answer_{0};
    std::mutex mutex_;
    std::vector<std::string> sent_;
};

// Holds references to the fixture's asked and failHistory. Each query writes a text of its
// arguments into asked for the test to compare. Setting failHistory between requests turns every
// query but readers into an error.
class FakeHistory final : public History {
  public:
    explicit FakeHistory(std::string* asked, bool* fail) : asked_(*asked), fail_(*fail) {}
    bool where(std::int64_t atMs, const PlaceFilter& filter, bool all,
               std::vector<PlaceRecord>* rows, std::string* error) override {
        // Compared exactly by the tests: at=T1000000&reader=north&station=3&all=1 gives "where
        // 1000000000 north 3 1".
        asked_ = "where " + std::to_string(atMs) + " " + filter.reader + " " +
                 std::to_string(filter.station) + " " + std::to_string(all);
        PlaceRecord record;
        record.timeMs = atMs - 1000;
        record.event = "move";
        record.tagId = 10001;
        record.reader = "north";
        record.station = 3;
        record.fromReader = "south";
        record.fromStation = 2;
        record.rssi = -50;
        record.distanceCm = 300;
        rows->push_back(record);
        // The row is pushed before answer() decides, so a failing query still leaves one row in
        // the vector.
        return answer(error);
    }
    bool trail(std::uint32_t tagId, std::int64_t fromMs, std::int64_t toMs,
               std::vector<PlaceRecord>* rows, std::string* error) override {
        asked_ = "trail " + std::to_string(tagId) + " " + std::to_string(fromMs) + " " +
                 std::to_string(toMs);
        // Leaves rssi and the from place at their defaults. HistoryAnswersThroughTheInterface
        // expects both to come out as null.
        PlaceRecord record;
        record.event = "leave";
        record.tagId = tagId;
        record.reader = "south";
        record.station = 1;
        rows->push_back(record);
        return answer(error);
    }
    bool visits(const PlaceFilter& filter, std::int64_t fromMs, std::int64_t toMs,
                std::vector<Visit>* rows, std::string* error) override {
        asked_ = "visits " + filter.reader + " " + std::to_string(filter.station) + " " +
                 std::to_string(fromMs) + " " + std::to_string(toMs);
        Visit visit;
        visit.tagId = 7;
        visit.reader = "north";
        visit.station = 1;
        // No leaving time is set, and the test reads left as null for a tag that is still there.
        visit.arrivedMs = fromMs;
        visit.seconds = 60;
        rows->push_back(visit);
        return answer(error);
    }
    bool events(std::int64_t, std::int64_t, const std::function<bool(const PlaceRecord&)>&,
                std::string* error) override {
        return answer(error);
    }
    bool placeCounts(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs,
                     std::vector<PlaceCount>* rows, std::string* error) override {
        asked_ = "counts " + std::to_string(fromMs) + " " + std::to_string(toMs) + " " +
                 std::to_string(stepMs);
        // Includes toMs. From 0 to 600000 in steps of 300000 gives rows at 0, 300000 and 600000,
        // the three the test counts.
        for (std::int64_t t = fromMs; t <= toMs; t += stepMs) {
            PlaceCount count;
            count.timeMs = t;
            count.reader = "north";
            count.station = 2;
            count.tags = 5;
            rows->push_back(count);
        }
        return answer(error);
    }
    // Never fails, whatever failHistory says.
    bool readers(std::vector<std::string>* names, std::string*) override {
        *names = {"north", "south"};
        return true;
    }

  private:
    // Fills the error only when failing. The text is what the 503 body must carry.
    bool answer(std::string* error) {
        if (!fail_) return true;
        *error = "the disk is gone";
        return false;
    }
    std::string& asked_;
    bool& fail_;
};

// "now" gives the caller's clock. "T" followed by digits gives those seconds in milliseconds, so
// T60 becomes 60000. Anything else, including "T" alone, fails with "not a time", which
// /api/where?at=never turns into a 400 naming at.
bool fakeTime(const std::string& text, std::int64_t nowMs, std::int64_t* ms, std::string* error) {
    if (text == "now") return *ms = nowMs, true;
    if (text.size() > 1 && text[0] == 'T') return *ms = std::stoll(text.substr(1)) * 1000, true;
    *error = "not a time";
    return false;
}

// An outlet on its own loopback host, its links and history fakes.
struct Fixture {
    // Each host number picks a separate loopback address from HTTP_BLOCK, so fixtures in one test
    // do not collide. Port 0 asks the system for a free port, which port() reads back after start.
    explicit Fixture(int host, HttpConfig config = HttpConfig(), bool history = true) {
        config.address = testAddress(HTTP_BLOCK, host);
        config.port = 0;
        // A short refresh makes rows set by setRows reach the views and the stream quickly.
        config.refreshMs = 50;
        // Only the default wait is shortened, so a config that sets its own keeps it. This bounds
        // how long the "no answer" command case takes.
        if (config.answerMs == 3000) config.answerMs = 300;
        // Only "/" is served, without the array's terminating NUL. Every other path,
        // /assets/app.js included, must give 404.
        config.assets = [](const std::string& path, AssetFile* file) {
            static const unsigned char page[] = "<html>board</html>";
            if (path != "/") return false;
            *file = AssetFile{"text/html; charset=utf-8", page, sizeof page - 1};
            return true;
        };
        address = config.address;
        SiteView view;
        view.readers = {&north, &south};
        // Copies rows under rowsMutex, since setRows runs on the test thread while the outlet
        // calls this on its own. The clock is held at 100000 ms.
        view.placeRows = [this](std::vector<TagPlaceRow>* out, std::int64_t* nowMs) {
            std::lock_guard<std::mutex> hold(rowsMutex);
            *out = rows;
            *nowMs = 100000;
        };
        view.parseTime = fakeTime;
        // Without history, openHistory stays unset, and history questions must get 409.
        if (history)
            view.openHistory = [this](std::string*) -> std::unique_ptr<History> {
                // Counts stores opened, so a test can tell a kept store from a reopened one.
                ++opened;
                return std::make_unique<FakeHistory>(&asked, &failHistory);
            };
        outlet = std::make_unique<HttpOutlet>(config, view);
        std::string error;
        EXPECT_TRUE(outlet->start(&error)) << error;
        port = outlet->port();
    }
    // Stops the outlet before the members it reads are destroyed. Those members outlive this body.
    ~Fixture() { outlet->finish(0); }

    test::Answer get(const std::string& target, const std::string& headers = "") {
        return exchange(address, port, "GET", target, headers);
    }
    test::Answer post(const std::string& target, const std::string& body,
                      const std::string& headers = "") {
        return exchange(address, port, "POST", target, headers, body);
    }
    void setRows(std::vector<TagPlaceRow> newRows) {
        std::lock_guard<std::mutex> hold(rowsMutex);
        rows = std::move(newRows);
    }

    // These addresses are only what /api/readers reports. North is logged in and south is not.
    FakePort north{"north", "127.0.0.1", true};
    FakePort south{"south", "127.0.0.2", false};
    std::mutex rowsMutex;
    std::vector<TagPlaceRow> rows;
    std::string asked;
    bool failHistory = false;
    int opened = 0;
    std::string address;
    int port = 0;
    std::unique_ptr<HttpOutlet> outlet;
};

// Parsing without exceptions returns a discarded value for a body that is not JSON. A bad answer
// then fails the checks instead of aborting the test.
nlohmann::json bodyOf(const test::Answer& answer) {
    return nlohmann::json::parse(answer.body, nullptr, false);
}

// The reader is an index into view.readers, so 0 is north and 1 is south.
TagPlaceRow row(std::uint32_t id, std::int32_t reader, std::int32_t station, bool present,
                std::int32_t rssi = -50) {
    return TagPlaceRow{id, Place{reader, station}, present, false, rssi, 99000};
}

// No token is configured, so commands are off while the status still says a token is required.
TEST(HttpOutlet, LiveViews) {
    Fixture site(1);
    site.setRows({row(10001, 0, 3, true), row(10002, 0, 3, true), row(10003, 0, 4, false)});
    // Rows reach the outlet on its refresh timer, not at setRows, so early requests may still see
    // none.
    ASSERT_TRUE(eventually([&] { return bodyOf(site.get("/api/tags"))["tags"].size() == 3; }));

    nlohmann::json status = bodyOf(site.get("/api/status"));
    EXPECT_EQ(status["history"], true);
    EXPECT_EQ(status["readers"], 2);
    EXPECT_EQ(status["token_required_for_commands"], true);
    EXPECT_EQ(status["commands"], false);

    nlohmann::json readers = bodyOf(site.get("/api/readers"))["readers"];
    ASSERT_EQ(readers.size(), 2u);
    EXPECT_EQ(readers[0], nlohmann::json({{"name", "north"},
                                          {"address", "127.0.0.1"},
                                          {"logged_in", true},
                                          {"logins", 1},
                                          {"reports", 42}}));
    EXPECT_EQ(readers[1]["logged_in"], false);

    // The one place with tags, and south, whose link is down and which has none.
    nlohmann::json places = bodyOf(site.get("/api/places"))["places"];
    // The two present tags at north 3 make one place. The absent tag at north 4 makes none, and
    // south is listed with a null station because its link is down.
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(
        places[0],
        nlohmann::json({{"reader", "north"}, {"station", 3}, {"tags", 2}, {"link_up", true}}));
    EXPECT_EQ(places[1],
              nlohmann::json(
                  {{"reader", "south"}, {"station", nullptr}, {"tags", 0}, {"link_up", false}}));

    nlohmann::json tags = bodyOf(site.get("/api/tags"))["tags"];
    EXPECT_EQ(tags[0]["tag_id"], 10001);
    EXPECT_EQ(tags[0]["present"], true);
    EXPECT_EQ(tags[0]["rssi"], -50);
    EXPECT_TRUE(tags[0]["distance_cm"].is_number());
    EXPECT_TRUE(tags[0]["last_seen"].is_string());
    // Away: red on the page, no signal or distance.
    EXPECT_EQ(tags[2]["present"], false);
    EXPECT_TRUE(tags[2]["rssi"].is_null());
    EXPECT_TRUE(tags[2]["distance_cm"].is_null());

    test::Answer page = site.get("/?lang=en");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "<html>board</html>");
    EXPECT_NE(page.head.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
}

// Every refusal must be a JSON object with an error string. Where a query field is at fault it is
// named in parameter, and a 405 must carry an Allow header.
TEST(HttpOutlet, RefusalsSayWhy) {
    Fixture site(2);
    struct Case {
        const char* method;
        const char* target;
        int status;
        const char* parameter;  // "" when none is named
    };
    // Both traversal forms, plain and percent-encoded, are refused with 400 rather than 404. So is
    // a reader name holding quotes and spaces, and a "to" earlier than "from".
    const Case cases[] = {
        {"GET", "/nothing", 404, ""},
        {"GET", "/assets/app.js", 404, ""},
        {"GET", "/api/nothing", 404, ""},
        {"GET", "/assets/../../etc/passwd", 400, ""},
        {"GET", "/%2e%2e/etc/passwd", 400, ""},
        {"POST", "/api/tags", 405, ""},
        {"GET", "/api/sms", 405, ""},
        {"GET", "/api/tags?sort=id", 400, "sort"},
        {"GET", "/api/where?at=never", 400, "at"},
        {"GET", "/api/where?at=now&station=99", 400, "station"},
        {"GET", "/api/where?at=now&reader=x%27%20OR%20%271%27=%271", 400, "reader"},
        {"GET", "/api/trail?id=abc", 400, "id"},
        {"GET", "/api/counts?from=T0&to=T86400&step=1", 400, "step"},
        {"GET", "/api/visits?reader=north&from=T10&to=T5", 400, "to"},
    };
    for (const Case& c : cases) {
        test::Answer answer = exchange(site.address, site.port, c.method, c.target);
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.target;
        nlohmann::json body = bodyOf(answer);
        EXPECT_TRUE(body.is_object() && body["error"].is_string()) << answer.body;
        if (*c.parameter) {
            EXPECT_EQ(body["parameter"], c.parameter) << answer.body;
        }
        if (c.status == 405) {
            EXPECT_NE(answer.head.find("Allow: "), std::string::npos);
        }
    }
    EXPECT_EQ(site.asked, "");  // nothing bad reached the history
}

// Checks how query parameters become milliseconds and fields, and how history rows become JSON.
TEST(HttpOutlet, HistoryAnswersThroughTheInterface) {
    Fixture site(3);
    nlohmann::json where = bodyOf(site.get("/api/where?at=T1000000&reader=north&station=3&all=1"));
    EXPECT_EQ(site.asked, "where 1000000000 north 3 1");
    ASSERT_EQ(where["rows"].size(), 1u);
    nlohmann::json move = where["rows"][0];
    EXPECT_EQ(move["event"], "move");
    EXPECT_EQ(move["from_reader"], "south");
    EXPECT_EQ(move["from_station"], 2);
    EXPECT_TRUE(move["distance_calibrated_cm"].is_null());
    // Only the length of the at string is checked, since its text depends on how the outlet
    // formats the instant.
    EXPECT_EQ(where["at"].get<std::string>().size(),
              std::string("2001-09-09T01:46:40+00:00").size());

    nlohmann::json trail = bodyOf(site.get("/api/trail?id=10001&from=T5"));
    EXPECT_EQ(trail["id"], 10001);
    EXPECT_TRUE(trail["events"][0]["rssi"].is_null());
    EXPECT_TRUE(trail["events"][0]["from_reader"].is_null());
    // Only the prefix is checked, because the outlet supplies the missing "to".
    EXPECT_EQ(site.asked.rfind("trail 10001 5000 ", 0), 0u) << site.asked;

    nlohmann::json visits = bodyOf(site.get("/api/visits?reader=north&from=T60&to=T120"));
    // Without a station the query passes -1.
    EXPECT_EQ(site.asked, "visits north -1 60000 120000");
    EXPECT_TRUE(visits["visits"][0]["left"].is_null());  // still there
    EXPECT_EQ(visits["visits"][0]["seconds"], 60);

    nlohmann::json counts = bodyOf(site.get("/api/counts?from=T0&to=T600&step=300"));
    EXPECT_EQ(site.asked, "counts 0 600000 300000");
    EXPECT_EQ(counts["counts"].size(), 3u);

    // A store that fails is told as such, and opened afresh for the next question.
    site.failHistory = true;
    test::Answer failed = site.get("/api/where?at=now");
    EXPECT_EQ(failed.status, 503);
    EXPECT_NE(failed.body.find("the disk is gone"), std::string::npos);
    site.failHistory = false;
    EXPECT_EQ(site.get("/api/where?at=now").status, 200);
    // The first store served the four queries above and the failing one. The failure alone makes
    // the outlet open a second.
    EXPECT_EQ(site.opened, 2);

    // A second outlet on its own host, with no history at all.
    Fixture off(4, HttpConfig(), false);
    test::Answer answer = off.get("/api/where?at=now");
    EXPECT_EQ(answer.status, 409);
    EXPECT_EQ(bodyOf(answer)["error"], "history is off (serve without --db)");
}

TEST(HttpOutlet, CommandsNeedTheTokenAndTellTheAnswer) {
    // With no token configured, any Authorization header is refused with 401. The body points at
    // --token-file, and nothing reaches the reader.
    Fixture closed(5);
    test::Answer refused =
        closed.post("/api/alert", R"({"reader":"north","station":3,"id":1,"action":"on"})",
                    "Authorization: Bearer anything\r\n");
    EXPECT_EQ(refused.status, 401);
    EXPECT_NE(refused.body.find("--token-file"), std::string::npos);
    EXPECT_TRUE(closed.north.sent().empty());

    HttpConfig config;
    config.token = "s3cret";
    Fixture site(6, config);
    const std::string good = "Authorization: Bearer s3cret\r\n";
    const std::string alertOn = R"({"reader":"north","station":3,"id":10001,"action":"on"})";
    struct Case {
        const char* headers;
        int reply;
        int status;
        const char* result;
    };
    // A missing header, a truncated token and the wrong scheme are each refused. With the right
    // token the HTTP status is always 200, and result reports the reader's reply: rejected,
    // unanswered within answerMs, or acknowledged.
    const Case cases[] = {
        {"", TagAlertAck, 401, nullptr},
        {"Authorization: Bearer s3cre\r\n", TagAlertAck, 401, nullptr},
        {"Authorization: Basic s3cret\r\n", TagAlertAck, 401, nullptr},
        {"Authorization: Bearer s3cret\r\n", TagAlertReject, 200, "rejected"},
        {"Authorization: Bearer s3cret\r\n", 0, 200, "no answer"},
        {"Authorization: Bearer s3cret\r\n", TagAlertAck, 200, "ack"},
    };
    for (const Case& c : cases) {
        site.north.replyAlert_.store(c.reply);
        test::Answer answer = site.post("/api/alert", alertOn, c.headers);
        EXPECT_EQ(answer.status, c.status) << c.headers;
        if (c.result) {
            EXPECT_EQ(bodyOf(answer)["result"], c.result);
        }
    }
    // Sent three times (rejected, unanswered, acknowledged); the refused ones never.
    EXPECT_GE(site.north.sent().size(), 3u);

    // Listed once, and repeated every second while it runs.
    nlohmann::json alerts = bodyOf(site.get("/api/alerts"))["alerts"];
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]["id"], 10001);
    EXPECT_EQ(alerts[0]["reader"], "north");
    EXPECT_TRUE(alerts[0]["until"].is_string());
    std::size_t before = site.north.sent().size();
    // Waits up to 5000 ms for at least two more sends of the running alert.
    EXPECT_TRUE(eventually([&] { return site.north.sent().size() >= before + 2; }, 5000));
    EXPECT_EQ(site.north.sent().back(), "alert on 3 10001");

    // Turning the alert off is sent at once and empties the list.
    test::Answer off = site.post(
        "/api/alert", R"({"reader":"north","station":3,"id":10001,"action":"off"})", good);
    EXPECT_EQ(bodyOf(off)["result"], "ack");
    EXPECT_EQ(site.north.sent().back(), "alert off 3 10001");
    EXPECT_TRUE(bodyOf(site.get("/api/alerts"))["alerts"].empty());

    // The text in GBK, as the reader takes it.
    test::Answer sms =
        site.post("/api/sms",
                  R"({"reader":"north","station":2,"id":7,"number":30000,"text":"\u4e2dA"})", good);
    EXPECT_EQ(sms.status, 200);
    EXPECT_EQ(bodyOf(sms)["result"], "ack");
    EXPECT_EQ(site.north.sent().back(),
              "sms 2 7 30000 \xD6\xD0"
              "A");

    // A reader that is not logged in is told, and nothing is sent.
    test::Answer down =
        site.post("/api/alert", R"({"reader":"south","station":1,"id":1,"action":"on"})", good);
    // The refusal names the reader as the parameter, and south's sent list stays empty.
    EXPECT_EQ(down.status, 503);
    EXPECT_EQ(bodyOf(down)["parameter"], "reader");
    EXPECT_TRUE(site.south.sent().empty());

    test::Answer bad =
        site.post("/api/sms", R"({"reader":"north","station":2,"id":7,"text":"a"})", good);
    // An SMS without a number is refused, naming number.
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bodyOf(bad)["parameter"], "number");
}

// Opens a raw stream connection and reads its preamble and one link event per reader. It then
// feeds events straight into the outlet and looks for each kind on the wire.
TEST(HttpOutlet, EventStreamCarriesPlaceLinkAndTagEvents) {
    Fixture site(7);
    test::Connection stream(site.address, site.port);
    stream.send("GET /api/events HTTP/1.1\r\nHost: test\r\n\r\n");
    std::string got;
    // The headers and the retry line come before any event.
    ASSERT_TRUE(stream.readUntil("retry: 3000\n\n", &got));
    EXPECT_NE(got.find("Content-Type: text/event-stream"), std::string::npos);
    // A new client first learns each reader's link as it is, whatever came before it.
    ASSERT_TRUE(stream.readUntil("\"reader\":\"south\"", &got));
    EXPECT_NE(got.find("event: link\ndata: {\"logged_in\":"), std::string::npos);
    EXPECT_NE(got.find("\"reader\":\"north\""), std::string::npos);
    got.clear();

    TagEvent event{};
    event.kind = EventKind::MOVE;
    // The last field, 480 minutes, is what appears as the +08:00 offset the test looks for.
    event.time = os::LocalTime{2026, 3, 7, 9, 5, 2, 480};
    event.tagId = 20691;
    event.reader = "south";
    event.station = 3;
    event.fromReader = "north";
    event.fromStation = 4;
    event.rssi = -37;
    event.distance = 190;
    site.outlet->placeEvent(event);
    site.outlet->linkChange(LinkChange{"north", false, os::LocalTime{2026, 3, 7, 9, 5, 3, 480}});
    // Reading up to the link change also collects the place event handed in before it.
    ASSERT_TRUE(stream.readUntil("\"logged_in\":false", &got));
    EXPECT_NE(got.find("event: place\ndata: {"), std::string::npos);
    EXPECT_NE(got.find("\"time\":\"2026-03-07T09:05:02+08:00\""), std::string::npos);
    EXPECT_NE(got.find("\"from_reader\":\"north\""), std::string::npos);
    EXPECT_NE(got.find("event: link\ndata: {"), std::string::npos);

    // A row that changes goes out as a tag event.
    site.setRows({row(30001, 1, 2, true)});
    // The changed row goes out after the next refresh, so the read waits for it.
    ASSERT_TRUE(stream.readUntil("\"tag_id\":30001", &got));
    EXPECT_NE(got.find("event: tag\ndata: {"), std::string::npos);
}

// A stream client that never reads must be dropped once its outbox fills. The other client and the
// event intake keep going.
TEST(HttpOutlet, ASlowStreamClientIsDroppedAndHoldsNothingUp) {
    HttpConfig config;
    config.limits.outboxBytes = 256 * 1024;
    Fixture site(8, config);
    // A client that asks for the stream and never reads.
    test::Connection slow(site.address, site.port);
    // A small receive buffer lets the kernel hold little, so the outbox of 256 KiB fills sooner.
    slow.socket().set_option(boost::asio::socket_base::receive_buffer_size(1024));
    slow.send("GET /api/events HTTP/1.1\r\nHost: test\r\n\r\n");
    test::Connection reader(site.address, site.port);
    reader.send("GET /api/events HTTP/1.1\r\nHost: test\r\n\r\n");
    std::string got;
    ASSERT_TRUE(reader.readUntil("retry: 3000\n\n", &got));
    // Starts the flood only after both stream clients are counted in /metrics.
    ASSERT_TRUE(eventually([&] {
        return site.outlet->port() &&
               site.get("/metrics").body.find("tagwatch_http_event_stream_clients 2") !=
                   std::string::npos;
    }));

    // The service's side never waits: thousands of events go in while one client stalls.
    TagEvent event{};
    event.kind = EventKind::ARRIVE;
    event.reader = "north";
    event.station = 1;
    event.rssi = -40;
    event.distance = 100;
    // More than the sockets between them hold, so that the stalled client's outbox fills; the
    // good client reads each piece before the next goes in, so it never falls behind.
    for (std::uint32_t k = 0; k < 24000; ++k) {
        event.tagId = k;
        site.outlet->placeEvent(event);
        if (k % 500 == 499) {
            std::string piece;
            // The trailing comma keeps tag_id 499 from matching inside a longer number such as
            // 4990.
            ASSERT_TRUE(reader.readUntil("\"tag_id\":" + std::to_string(k) + ",", &piece))
                << "the good client was dropped at " << k;
        }
    }
    ASSERT_TRUE(eventually([&] {
        return site.get("/metrics").body.find("tagwatch_http_event_stream_dropped_total 1") !=
               std::string::npos;
    })) << site.get("/metrics").body;
    // The stalled client is dropped, while the events-dropped counter stays at 0.
    EXPECT_NE(site.get("/metrics").body.find("tagwatch_http_events_dropped_total 0"),
              std::string::npos);
}

// Checks request size and syntax limits, the one-second read limit, and the four-client cap.
TEST(HttpOutlet, LimitsOnRequestsAndClients) {
    HttpConfig config;
    config.limits.readSeconds = 1;
    config.limits.maxClients = 4;
    config.token = "t";
    Fixture site(9, config);
    struct Case {
        std::string request;
        int status;
    };
    // An oversized header, a declared body too large, and a chunk whose declared size is too large
    // each get 413 before the rest arrives. A broken start line, an unknown version, a negative
    // length, a control byte in a header name and a high byte in the target each get 400.
    const Case cases[] = {
        {"GET /api/tags HTTP/1.1\r\nHost: t\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n",
         413},
        {"POST /api/sms HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer t\r\nContent-Length: "
         "1000000\r\n\r\n" +
             std::string(1000, '{'),
         413},
        {"POST /api/sms HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer t\r\nTransfer-Encoding: "
         "chunked\r\n\r\n100000\r\n" +
             std::string(30000, 'a'),
         413},
        {"GARBAGE\r\n\r\n", 400},
        {"GET /api/tags HTTP/9.9\r\n\r\n", 400},
        {"GET /api/tags HTTP/1.1\r\nHost: t\r\nContent-Length: -5\r\n\r\n", 400},
        {"GET /api/tags HTTP/1.1\r\nHo\x01st: t\r\n\r\n", 400},
        {"GET /api/ta\xFFgs HTTP/1.1\r\nHost: t\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        test::Connection connection(site.address, site.port);
        connection.send(c.request);
        test::Answer answer = test::parseAnswer(connection.readAll());
        EXPECT_EQ(answer.status, c.status) << c.request.substr(0, 60);
    }

    // An idle client is let go; one that sends half a request too.
    for (const char* start : {"", "GET /api/tags HTTP/1.1\r\nHost"}) {
        test::Connection idle(site.address, site.port);
        idle.send(start);
        EXPECT_EQ(idle.readAll(), "");  // closed without an answer
    }

    // More clients than allowed: the next one is told so, at once.
    std::vector<std::unique_ptr<test::Connection>> held;
    // Four stream clients fill maxClients. Each waits for its retry line, so it is surely counted
    // before the next connects.
    for (int k = 0; k < 4; ++k) {
        held.push_back(std::make_unique<test::Connection>(site.address, site.port));
        held.back()->send("GET /api/events HTTP/1.1\r\nHost: t\r\n\r\n");
        std::string got;
        ASSERT_TRUE(held.back()->readUntil("retry", &got));
    }
    // The fifth client is refused with 503 at once.
    EXPECT_EQ(site.get("/api/status").status, 503);
    held.clear();
    // Closing the held clients frees their slots, and requests are served again.
    EXPECT_TRUE(eventually([&] { return site.get("/api/status").status == 200; }));
}

}  // namespace
}  // namespace http
}  // namespace site
