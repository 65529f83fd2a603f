// The API's answers: each request checked, then answered from the live views at once, or from
// the history or a reader on a worker's thread.
#include "site/http/http_outlet.h"
#include "site/http/metrics_text.h"
#include "site/http/token.h"
#include "site/http/zoned_time.h"

namespace site {
namespace http {

namespace {

// Writes compact JSON with non-ASCII text left as UTF-8; invalid UTF-8 is replaced instead of
// making dump throw.
Response json(int status, const nlohmann::json& body) {
    Response response;
    response.status = status;
    response.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return response;
}

// The "parameter" key appears only when a parameter is named, so errors about the path itself
// carry just "error".
Response error(int status, const std::string& message, const std::string& parameter = "") {
    nlohmann::json body = {{"error", message}};
    if (!parameter.empty()) body["parameter"] = parameter;
    return json(status, body);
}

Response error(const ParamError& why) {
    return error(400, why.message, why.parameter);
}

}  // namespace

// The target is parsed first, then routed. Assets, history queries and commands read their own
// inputs. Every other endpoint must carry no query parameters, and is then answered as a stream
// (events) or from the live views.
void HttpOutlet::handle(const Request& request, Respond respond) {
    Target target;
    std::string why;
    if (!parseTarget(request.target, &target, &why)) return respond(error(400, why));
    Route route = http::route(request.method, target.path);
    if (route.status == 404) return respond(error(404, "no such path"));
    if (route.status == 405) {
        // A 405 also names the allowed method in an Allow header, taken from the route.
        Response response = error(405, std::string("use ") + route.allow);
        response.headers.emplace_back("Allow", route.allow);
        return respond(response);
    }
    switch (route.endpoint) {
        case Endpoint::ASSET:
            return respond(asset(target.path));
        case Endpoint::WHERE:
        case Endpoint::TRAIL:
        case Endpoint::VISITS:
        case Endpoint::COUNTS:
            return handleHistory(route.endpoint, target, std::move(respond));
        case Endpoint::ALERT:
        case Endpoint::SMS:
            return handleCommand(route.endpoint, request, std::move(respond));
        default:
            break;
    }
    ParamError bad;
    if (!readNoParameters(target, &bad)) return respond(error(bad));
    // The event stream is answered with a response flagged as a stream, whose body starts with
    // streamOpening's text.
    if (route.endpoint == Endpoint::EVENTS) {
        Response response;
        response.stream = true;
        response.body = streamOpening();
        return respond(response);
    }
    respond(live(route.endpoint));
}

Response HttpOutlet::live(Endpoint endpoint) {
    switch (endpoint) {
        case Endpoint::STATUS:
            // token_required_for_commands is always true; commands is true only when a token was
            // configured.
            return json(200, {{"history", static_cast<bool>(site_.openHistory)},
                              {"readers", names_.size()},
                              {"version", config_.version},
                              {"token_required_for_commands", true},
                              {"commands", !config_.token.empty()}});
        case Endpoint::READERS:
            return json(200, {{"readers", readersJson(site_.readers, linkFigures())}});
        case Endpoint::PLACES: {
            // The live tables are read under liveMutex_, and the lock is held until the response
            // body has been built.
            std::lock_guard<std::mutex> hold(liveMutex_);
            return json(200, {{"places", placesJson(counts_, names_, linkFigures())}});
        }
        case Endpoint::TAGS: {
            std::lock_guard<std::mutex> hold(liveMutex_);
            nlohmann::json tags = nlohmann::json::array();
            for (const TagPlaceRow& row : rows_) {
                // A tag with no calibration entry is shown with a default-constructed Calibration.
                auto calibration = calibration_.find(row.tagId);
                tags.push_back(
                    tagJson(row, names_,
                            calibration == calibration_.end() ? Calibration{} : calibration->second,
                            clocks_));
            }
            return json(200, {{"tags", tags}});
        }
        case Endpoint::ALERTS:
            return json(200, {{"alerts", commands_.alerts()}});
        case Endpoint::METRICS: {
            Response response;
            response.contentType = "text/plain; version=0.0.4; charset=utf-8";
            // When allOutlets is set, the metrics of all outlets are written; otherwise only this
            // outlet's own metrics are.
            if (site_.allOutlets)
                site_.allOutlets->metrics(&response.body);
            else
                metrics(&response.body);
            return response;
        }
        default:
            return error(404, "no such path");
    }
}

Response HttpOutlet::asset(const std::string& path) {
    AssetFile file;
    // A missing assets callback and an unknown path both give the same 404.
    if (!config_.assets || !config_.assets(path, &file)) return error(404, "no such path");
    Response response;
    response.contentType = file.type;
    // Exactly file.size bytes are copied, so binary assets that contain zero bytes come through
    // whole.
    response.body.assign(reinterpret_cast<const char*>(file.data), file.size);
    // Nothing the page loads comes from elsewhere; the chart library styles its canvas inline.
    response.headers.emplace_back("Content-Security-Policy",
                                  "default-src 'self'; img-src 'self' data:; "
                                  "style-src 'self' 'unsafe-inline'");
    return response;
}

void HttpOutlet::handleHistory(Endpoint endpoint, const Target& target, Respond respond) {
    // Without a way to open the history, every history endpoint answers 409 before any parameter
    // is read.
    if (!site_.openHistory) return respond(error(409, "history is off (serve without --db)"));
    // The current time is taken here, before the job is queued, and handed to the parameter
    // readers.
    QueryContext context{names_, site_.parseTime, utcNowMs()};
    ParamError bad;
    WhereQuery where;
    TrailQuery trail;
    VisitsQuery visits;
    CountsQuery counts;
    // Only the query for this endpoint is filled in; the other three stay default-constructed and
    // are copied into the job unused.
    bool good = endpoint == Endpoint::WHERE    ? readWhere(target, context, &where, &bad)
                : endpoint == Endpoint::TRAIL  ? readTrail(target, context, &trail, &bad)
                : endpoint == Endpoint::VISITS ? readVisits(target, context, &visits, &bad)
                                               : readCounts(target, context, &counts, &bad);
    if (!good) return respond(error(bad));
    // Captures the queries and respond by value, and the outlet by pointer, so the outlet must
    // outlive every queued job.
    auto job = [this, endpoint, where, trail, visits, counts, respond] {
        std::string why;
        // The store is opened on the worker's thread at the first question and kept for later
        // ones.
        if (!historyStore_) historyStore_ = site_.openHistory(&why);
        if (!historyStore_) return respond(error(503, "history cannot be read: " + why));
        nlohmann::json body;
        nlohmann::json list = nlohmann::json::array();
        bool done = false;
        // where and trail both yield PlaceRecord rows, so they share one conversion and differ
        // only in the body's keys.
        if (endpoint == Endpoint::WHERE || endpoint == Endpoint::TRAIL) {
            std::vector<PlaceRecord> rows;
            done = endpoint == Endpoint::WHERE
                       ? historyStore_->where(where.atMs, where.filter, where.all, &rows, &why)
                       : historyStore_->trail(trail.id, trail.fromMs, trail.toMs, &rows, &why);
            for (const PlaceRecord& row : rows) list.push_back(placeRecordJson(row));
            if (endpoint == Endpoint::WHERE)
                body = {{"at", zonedTime(where.atMs)}, {"rows", list}};
            else
                body = {{"id", trail.id}, {"events", list}};
        } else if (endpoint == Endpoint::VISITS) {
            std::vector<Visit> rows;
            done = historyStore_->visits(visits.filter, visits.fromMs, visits.toMs, &rows, &why);
            for (const Visit& row : rows) list.push_back(visitJson(row));
            body = {{"visits", list}};
        } else {
            std::vector<PlaceCount> rows;
            done =
                historyStore_->placeCounts(counts.fromMs, counts.toMs, counts.stepMs, &rows, &why);
            for (const PlaceCount& row : rows) list.push_back(placeCountJson(row));
            body = {{"counts", list}};
        }
        if (!done) {
            // A store that failed once is opened afresh for the next question.
            historyStore_.reset();
            return respond(error(503, "history cannot be read: " + why));
        }
        respond(json(200, body));
    };
    // When the worker's queue refuses the job, the client gets a 503 at once.
    if (!history_.push(job)) respond(error(503, "too many history questions at once"));
}

void HttpOutlet::handleCommand(Endpoint endpoint, const Request& request, Respond respond) {
    // With no token configured, every command is refused with 401 and a Bearer challenge.
    if (config_.token.empty()) {
        Response response = error(401, "commands are off: serve was started without --token-file");
        response.headers.emplace_back("WWW-Authenticate", "Bearer");
        return respond(response);
    }
    if (!bearerMatches(request.authorization, config_.token)) {
        Response response = error(401, "a valid token is required (Authorization: Bearer)");
        response.headers.emplace_back("WWW-Authenticate", "Bearer");
        return respond(response);
    }
    ParamError bad;
    // Called by the command runner once the command has finished; its status and body pass
    // straight through to the client.
    auto done = [respond](CommandResult result) { respond(json(result.status, result.body)); };
    bool queued = false;
    if (endpoint == Endpoint::ALERT) {
        AlertCommand command;
        // The body is parsed only after the token check, so a request without a valid token never
        // sees parameter errors.
        if (!readAlert(request.body, names_, &command, &bad)) return respond(error(bad));
        queued = commands_.alert(command, done);
    } else {
        SmsCommand command;
        if (!readSms(request.body, names_, &command, &bad)) return respond(error(bad));
        queued = commands_.sms(command, done);
    }
    // A command that could not be queued gets a 503, and done is never called for it.
    if (!queued) respond(error(503, "too many commands at once"));
}

}  // namespace http
}  // namespace site
