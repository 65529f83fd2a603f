/*
 * Turns the names of controls into numeric control IDs for two known window classes, so callers
 * can address controls by name or by number. namesOf builds the name list for a class afresh on
 * each call. findControlId and controlNames both go through that list, so they agree on which
 * names exist and in what order.
 */
#include "tools/uidriver/control_names.h"

#include <cstdlib>

#include "tests/ui/readercfg_window.h"
#include "tests/ui/tagmon_window.h"

namespace uidriver {
namespace {

struct Name {
    std::string name;
    int id;
};

std::vector<Name> tagmonNames() {
    std::vector<Name> names = {
        {"IP_ADDRESS", tagmon::IP_ADDRESS},
        {"START_BUTTON", tagmon::START_BUTTON},
        {"ALERT_STATION", tagmon::ALERT_STATION},
        {"ALERT_TAG_ID", tagmon::ALERT_TAG_ID},
        {"ALERT_BUTTON", tagmon::ALERT_BUTTON},
        {"SMS_STATION", tagmon::SMS_STATION},
        {"SMS_TAG_ID", tagmon::SMS_TAG_ID},
        {"SMS_NUMBER", tagmon::SMS_NUMBER},
        {"SMS_TEXT", tagmon::SMS_TEXT},
        {"SEND_BUTTON", tagmon::SEND_BUTTON},
        {"CONNECTION_TEXT", tagmon::CONNECTION_TEXT},
        {"TAG_COUNT", tagmon::TAG_COUNT},
        {"OFFLINE_COUNT", tagmon::OFFLINE_COUNT},
        {"PREVIOUS_PAGE", tagmon::PREVIOUS_PAGE},
        {"NEXT_PAGE", tagmon::NEXT_PAGE},
    };
    // The grid's cells: HEADER.COLUMN and ROWn.COLUMN, columns named as tagmon::Column.
    const char* const columns[tagmon::GRID_COLUMNS] = {"SERIAL", "STATION",  "TAG_ID", "BATTERY",
                                                       "EXTRA",  "DISTANCE", "ACTIVE"};
    // The header cells come first, one per column, e.g. "HEADER.TAG_ID".
    for (int c = 0; c < tagmon::GRID_COLUMNS; ++c)
        names.push_back({std::string("HEADER.") + columns[c], tagmon::HEADER_IDS[c]});
    // Row r, column c is named "ROW" r "." column: r = 2, c = 2 gives "ROW2.TAG_ID" with the ID
    // ROW_IDS[2][2].
    for (int r = 0; r < tagmon::GRID_ROWS; ++r)
        for (int c = 0; c < tagmon::GRID_COLUMNS; ++c)
            names.push_back({"ROW" + std::to_string(r) + "." + columns[c], tagmon::ROW_IDS[r][c]});
    return names;
}

std::vector<Name> readercfgNames() {
    return {
        {"PORT_LIST", readercfg::PORT_LIST},     {"OPEN_CLOSE", readercfg::OPEN_CLOSE},
        {"VERSION", readercfg::VERSION},         {"IP_ADDRESS", readercfg::IP_ADDRESS},
        {"SUBNET_MASK", readercfg::SUBNET_MASK}, {"GATEWAY", readercfg::GATEWAY},
        {"OPTION_LIST", readercfg::OPTION_LIST}, {"APPLY", readercfg::APPLY},
    };
}

// An unknown window class gets no names, so only numeric names resolve for it.
std::vector<Name> namesOf(const std::string& windowClass) {
    if (windowClass == readercfg::MAIN_CLASS) return readercfgNames();
    if (windowClass == tagmon::MAIN_CLASS) return tagmonNames();
    return {};
}

}  // namespace

bool findControlId(const std::string& windowClass, const std::string& name, int* id) {
    char* end = nullptr;
    // A name that is all digits is taken as the ID itself: "12" gives 12, while for "12a" `end`
    // stops at 'a' and the name is looked up instead.
    long number = std::strtol(name.c_str(), &end, 10);
    // Without the emptiness check an empty name would leave `end` at its terminator and resolve to
    // 0.
    if (!name.empty() && *end == '\0') {
        *id = static_cast<int>(number);
        return true;
    }
    for (const Name& known : namesOf(windowClass)) {
        if (known.name != name) continue;
        *id = known.id;
        return true;
    }
    return false;
}

// The names come in lookup order: the fixed controls, then header cells, then row cells.
std::vector<std::string> controlNames(const std::string& windowClass) {
    std::vector<std::string> names;
    for (const Name& known : namesOf(windowClass)) names.push_back(known.name);
    return names;
}

}  // namespace uidriver
