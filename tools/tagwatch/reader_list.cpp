/*
 * Turns --reader values into SiteReader entries and checks the list they make. parseReaderOption
 * splits one value at its first '=' into a name and a dotted address, checks both, and fills the
 * entry. checkReaderList then checks the whole list: at least one reader, at most READERS_MAX, and
 * no name or address given twice.
 */
#include "tools/tagwatch/reader_list.h"

#include "tools/tagwatch/tagwatch_options.h"

namespace {

bool nameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

}  // namespace

bool parseReaderOption(const std::string& text, SiteReader* reader, std::string* error) {
    std::size_t equals = text.find('=');
    // The split is at the first '=', so "a=b=c" gives the name "a" and the address "b=c", which
    // the address check then refuses.
    std::string name = equals == std::string::npos ? "" : text.substr(0, equals);
    std::string address = equals == std::string::npos ? text : text.substr(equals + 1);
    if (equals != std::string::npos) {
        bool good = !name.empty() && name.size() <= READER_NAME_MAX;
        for (char c : name) good = good && nameCharacter(c);
        if (!good) {
            *error = "--reader: bad name '" + name + "' (1 to " + std::to_string(READER_NAME_MAX) +
                     " letters, digits, '-' or '_')";
            return false;
        }
    }
    std::uint32_t ip = 0;
    if (!parseReaderAddress(address, &ip)) {
        *error = "--reader: bad address '" + address + "' (four decimal octets)";
        return false;
    }
    reader->name = equals == std::string::npos ? address : name;
    reader->address = address;
    reader->ip = ip;
    return true;
}

bool checkReaderList(const std::vector<SiteReader>& readers, std::string* error) {
    if (readers.empty()) {
        *error = "--reader: at least one reader is needed";
        return false;
    }
    if (readers.size() > static_cast<std::size_t>(READERS_MAX)) {
        *error = "--reader: at most " + std::to_string(READERS_MAX) + " readers, not " +
                 std::to_string(readers.size());
        return false;
    }
    // Each reader is compared with every earlier one, and the error names the later one. Addresses
    // are compared by their parsed value, not by their text.
    for (std::size_t k = 0; k < readers.size(); ++k) {
        for (std::size_t j = 0; j < k; ++j) {
            if (readers[j].name == readers[k].name) {
                *error = "--reader: the name '" + readers[k].name + "' is given twice";
                return false;
            }
            if (readers[j].ip == readers[k].ip) {
                *error = "--reader: the address " + readers[k].address + " is given twice (" +
                         readers[j].name + " and " + readers[k].name + ")";
                return false;
            }
        }
    }
    return true;
}
