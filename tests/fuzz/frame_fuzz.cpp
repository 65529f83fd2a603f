// Fuzz target for what the monitor decodes from the network or the operator: the UDP frame
// check, the reader messages behind it and the tag table that accepted reports go into, and
// the panel's number inputs. Each input is copied into a buffer of exactly its size, so
// AddressSanitizer sees any read past the received bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "monitor/monitor_panel.h"
#include "protocol/frame.h"
#include "protocol/reader_codec.h"
#include "tags/tag_table.h"

namespace {

volatile std::uint32_t sink;

void decodeUdp(TagTable& table, const ReaderCodec::Received& frame) {
    if (frame.result != ReaderCodec::ACCEPTED) return;
    ReaderCodec::TagReportFields report;
    if (ReaderCodec::decodeTagReport(frame, &report)) {
        sink = report.tagId + static_cast<std::uint32_t>(report.rssi);
        for (int k = 0; k < report.extraCount; ++k) sink = sink + report.extra[k];
        // What the receive thread does with it: the table copies the extra bytes out of the
        // datagram and shows the record.
        table.upsert(report.tagId, report.station, report.state, report.rssi, report.extra,
                     report.extraCount);
        TagRowView views[GRID_ROWS];
        std::int32_t shown = table.rowViews(table.count() - 1, GRID_ROWS, views);
        for (std::int32_t k = 0; k < shown; ++k)
            sink = sink + static_cast<std::uint32_t>(views[k].distance);
    }
    sink = sink + static_cast<std::uint32_t>(ReaderCodec::decodeLoginReply(frame));
}

// The one table every input reports into, restarted once: a new table is halted.
TagTable& runningTable() {
    static TagTable table;
    static const bool started = (table.restart(), true);
    (void)started;
    return table;
}

void parseInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    sink = sink + static_cast<std::uint32_t>(MonitorPanel::parseSigned(text.data())) +
           MonitorPanel::parseUnsigned(text.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2048) return 0;
    TagTable& table = runningTable();
    // A full table takes no new keys: start again now and then so inserts stay in play.
    if (table.count() == TAG_CAPACITY) table.restart();
    parseInput(data, size);
    std::vector<std::uint8_t> raw(data, data + size);
    decodeUdp(table, Frame::check(raw.data(), static_cast<int>(raw.size())));

    // The same bytes as type and payload of a frame that passes every check, so the
    // message decoders see inputs a checksum would otherwise keep from them.
    if (size >= 1) {
        std::vector<std::uint8_t> frame(FRAME_HEADER_SIZE + size - 1);
        ReaderCodec::encodeFrame(0, data[0], data + 1, static_cast<int>(size - 1), frame.data(),
                                 static_cast<int>(frame.size()));
        decodeUdp(table, Frame::check(frame.data(), static_cast<int>(frame.size())));
    }
    return 0;
}
