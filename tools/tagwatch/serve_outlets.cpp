// The outlets of the Linux build.
#include <cstdio>

#include "site/store/recorder.h"
#include "tools/tagwatch/serve.h"
#include "tools/tagwatch/serve_browser.h"
#include "tools/tagwatch/serve_mqtt.h"

namespace {

// --db: the recorder, writing into the store it names (created when missing).
int openRecorder(ServeSite& site, site::OutletFan* outlets, std::string* error) {
    const WatchOptions& options = site.options;
    if (options.db.empty()) return EXIT_OK;
    site::store::OpenFailure failure;
    std::string why;
    auto store = site::store::openBackend(options.db, true, &failure, &why);
    if (!store) {
        *error = "--db: " + why;
        return failure == site::store::OpenFailure::REFUSED ? EXIT_BAD_USAGE : EXIT_NO_LOGIN;
    }
    site::store::RecorderOptions recording;
    recording.sampleSeconds = options.sampleSeconds;
    recording.keepDays = options.keepDays;
    outlets->add(std::make_unique<site::store::Recorder>(std::move(store), recording, stderr));
    return EXIT_OK;
}

}  // namespace

// The recorder first: a history that cannot be opened stops serve before anything listens.
int openOutlets(ServeSite& site, site::OutletFan* outlets, std::string* error) {
    int opened = openRecorder(site, outlets, error);
    if (opened == EXIT_OK) opened = openMqttOutlet(site, outlets, error);
    if (opened == EXIT_OK) opened = openBrowserOutlet(site, outlets, error);
    return opened;
}
