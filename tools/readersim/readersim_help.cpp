/*
 * Builds the --help text once. HELP_TEMPLATE holds the usage with brace placeholders, and helpText
 * substitutes each one with the protocol constant it names. The result is cached in a
 * function-local static, so the returned pointer stays valid for the rest of the program.
 * replaceAll does each substitution in place and covers every occurrence of its token, not just
 * the first.
 */
#include <string>

#include "protocol/reader_codec.h"
#include "tools/readersim/readersim_options.h"

namespace {

// {port}, {user}, {password}, {field} and {stations} stand for the protocol's own values.
const char* const HELP_TEMPLATE = R"(Usage: readersim [OPTION]...
A stand-in for the network tag reader: answers the monitor over UDP, reports a population of
tags to it, and serves the reader's serial settings port.

UDP reader
  --address A.B.C.D     address to listen on (default 127.0.0.1)
  --port N              UDP port to listen on (default {port})
  --no-udp              serve only the serial settings port
  --refuse-login CODE   refuse every login with result CODE (1..65535)
  --check-login         accept only the user and password below; refuse others with code 2
  --user NAME           user name --check-login expects (default {user}, at most {field} bytes)
  --password TEXT       password --check-login expects (default {password}, at most {field} bytes)
  --reject-alerts       answer tag alert requests with a reject instead of an ack
  --reject-sms          answer text messages with a reject instead of an ack

Tag reports (sent to wherever the last valid request came from)
  --tags N              number of tags (default 20, 0..100000)
  --ids A-B             tag id range, tags are picked at random in it (default 10001-10999)
  --stations A-B        station range within 0..{stations} (default 1-4)
  --rate N              reports per second over all tags (default 10); each tag reports
                        every tags/rate seconds, keep it under 10 s or tags show offline
  --low-battery PCT     share of tags with the low-battery bit (default 10)
  --extra PCT           share of tags that carry 1..7 extra bytes (default 20)
  --silent PCT          share of tags that fall silent now and then (default 10)
  --silence SEC         how long such a tag stays silent, 11..3600 (default 15)
  --forget SEC          stop reporting once the client has sent nothing for SEC seconds,
                        as a real reader forgets a client (default 40)
  --faults PCT          share of reports replaced by malformed datagrams: bad magic, wrong
                        length field, bad checksum, short (<= 10 bytes), oversize (> 1024)
  --seed N              seed of the random choices; the same seed gives the same tags
                        (default 1)
  --walkers N           N of the tags walk from station to station and back, heard by the
                        station they leave (falling) and the one they approach (rising)
  --walk-seconds SEC    time from one station to the next (default 15, 1..3600)
  --path-loss S:R:N[,...]  station S hears a tag d metres away at R - 10 N log10(d) dBm
                        (R the RSSI at 1 m, N the path-loss exponent); stations not listed
                        keep the monitor's own curve, -30 dBm and 2.5. Walkers and held tags
                        follow it, 20 m between neighbouring stations; e.g. a tunnel and a
                        room: --path-loss 1:-40:1.25,2:-35:2.5
  --noise DB            walkers' and held tags' samples scatter by normal noise of this
                        standard deviation (default: evenly by up to 2 dB)
  --hold ID:S:M[,...]   tag ID stands M metres from station S, reported with the others
                        (beside --tags; use ids outside --ids, or --tags 0), so a calibration
                        knows the distance: --hold 90001:1:5,90002:2:10
  --script FILE         play a schedule instead: CSV lines "seconds,tag_id,station,rssi,state"
                        (seconds from the first login; # starts a comment); a bad line is an
                        error naming the line, before anything is sent
  --verbose             log every report sent

Flood (benchmarks): send reports as fast as the socket takes them, print a summary, exit
  --flood N             number of reports to send
  --flood-tags M        spread them over M tags (default 100)
  --flood-to A.B.C.D:P  destination; without it, wait for a login and flood its sender

Serial settings port (115200 8N1, raw)
  --serial-pty          create a pseudo-terminal and print its path as "serial: PATH"
                        (Linux only)
  --serial PATH         serve an existing tty (Linux) or a COM port such as COM3 (Windows)
  --ip A.B.C.D          IP address in the settings reply (default 192.168.1.195)
  --mask A.B.C.D        subnet mask in the settings reply (default 255.255.255.0)
  --gateway A.B.C.D     default gateway in the settings reply (default 192.168.1.1)
  --options A,B,C       the three option bytes in the settings reply (default 0,0,0)
  --version TEXT        version text in the settings reply (default "readersim V1.0")
  These are only values in a reply; the simulator never sends anything to them.
  --serial-split MS     write each reply in two pieces, MS milliseconds apart (default 0:
                        whole), as a slow line would deliver it

  --help                show this text

Values may also be given as --option=value. Exit status: 0 after a clean stop (Ctrl-C,
SIGTERM, or the end of a flood), 2 for a bad option or value, an address that cannot be
bound or a port that cannot be opened, 1 for a flood cut short.
)";

// Replaces every occurrence of `token` in `text`, working left to right.
void replaceAll(std::string& text, const std::string& token, const std::string& value) {
    // After each replacement the search resumes just past the inserted value. A value that happens
    // to contain the token is therefore never rescanned, and every original occurrence is still
    // reached. For example, "{field}" occurs on both the --user and --password lines, and both are
    // replaced.
    for (std::size_t at = text.find(token); at != std::string::npos;
         at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
}

}  // namespace

// Returns the usage text with the protocol's own port, default credentials, credential field size
// and highest station number filled in.
const char* helpText() {
    // The lambda runs only on the first call; the language makes that initialisation happen once
    // even if callers race. The string is never modified afterwards, so the c_str() returned below
    // stays valid.
    static const std::string text = [] {
        std::string help = HELP_TEMPLATE;
        // Numeric constants go through std::to_string, so the help always shows the value the
        // protocol header defines, for example the default listening port.
        replaceAll(help, "{port}", std::to_string(READER_PORT));
        // DEFAULT_USER and DEFAULT_PASSWORD are the same defaults that ReplyPolicy starts with, so
        // the help describes what --check-login compares against when no --user or --password is
        // given.
        replaceAll(help, "{user}", DEFAULT_USER);
        replaceAll(help, "{password}", DEFAULT_PASSWORD);
        // CREDENTIAL_FIELD is also the limit the option parser enforces on --user and --password,
        // so the help and the check cannot disagree.
        replaceAll(help, "{field}", std::to_string(CREDENTIAL_FIELD));
        // STATION_MAX is the upper bound the --stations option accepts.
        replaceAll(help, "{stations}", std::to_string(STATION_MAX));
        return help;
    }();
    // Callers must not free or modify the returned text.
    return text.c_str();
}
