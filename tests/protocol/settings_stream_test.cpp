// The framing of the serial settings line's bytes, as both of its ends cut them.
#include "protocol/settings_stream.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "protocol/settings_codec.h"
#include "tests/support/settings_frames.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Built into a FRAME_MAX buffer, then shrunk to the size the builder reports.
Bytes reply(const char* version) {
    Bytes frame(SettingsFrame::FRAME_MAX);
    frame.resize(static_cast<std::size_t>(
        SettingsFrame::buildSettingsReply({{1, 2, 3}, 0x7F000001, 0xFF000000, 0x7F0000FE}, version,
                                          frame.data(), static_cast<int>(frame.size()))));
    return frame;
}

// A set acknowledgement has no payload, so its buffer is exactly HEADER_SIZE bytes.
Bytes ack() {
    Bytes frame(SettingsFrame::HEADER_SIZE);
    SettingsFrame::buildSetAck(frame.data(), static_cast<int>(frame.size()));
    return frame;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Records frames in the order they came out and counts each kind of rejection, so a test can
// compare the whole result at once.
struct Outcome {
    std::vector<Bytes> frames;
    int corrupt = 0;
    int cutShort = 0;
};

// Takes every frame the stream has now.
void drain(SettingsStream& stream, Outcome& outcome) {
    SettingsStream::Frame frame;
    // Each call yields exactly one result, so one iteration takes a single frame or a single
    // rejected candidate; the loop ends only when the stream reports NEED_MORE.
    for (SettingsStream::Result r; (r = stream.next(frame)) != SettingsStream::NEED_MORE;) {
        if (r == SettingsStream::FRAME) {
            outcome.frames.emplace_back(frame.bytes, frame.bytes + frame.size);
            // The type the stream reports must match header byte 5 of the frame it returns.
            EXPECT_EQ(frame.type, frame.bytes[5]);
        }
        if (r == SettingsStream::CORRUPT) ++outcome.corrupt;
        if (r == SettingsStream::CUT_SHORT) ++outcome.cutShort;
    }
}

// Feeds the stream in pieces of `chunk` bytes, taking frames after each piece.
Outcome frames(const Bytes& bytes, std::size_t chunk) {
    SettingsStream stream;
    Outcome outcome;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t size = std::min(chunk, bytes.size() - at);
        // append may take fewer bytes than offered when the buffer is full, so the position
        // advances only by what it took, and the rest is offered again after a drain.
        at += static_cast<std::size_t>(stream.append(bytes.data() + at, static_cast<int>(size)));
        drain(stream, outcome);
    }
    return outcome;
}

}  // namespace

TEST(SettingsStreamTest, FramesComeOutWhateverTheReadsCutThem) {
    Bytes set = settingsSetFrame(1, 0x7F000002);
    // Contains a partial magic and ends in 'Q', so the scanner has to drop these bytes and find
    // the true start of the query that follows.
    Bytes noise{'Q', 'K', 0x00, 'N', 'R', 0xFF, 'Q'};
    Bytes corrupted = settingsSetFrame(2, 0x7F000003);
    // Flipping one payload bit breaks the checksum, which accounts for the single corrupt count
    // expected below.
    corrupted[20] ^= 0x40;
    // A magic inside noise that announces far more than any settings frame holds.
    Bytes hugeLength{'Q', 'K', 'N', 'R', 0, 1, 0, 0, 0xFF, 0xFF};
    // The trailing partial magic sits right before the last set frame and must not swallow it.
    Bytes stream = concat({noise,
                           settingsQueryFrame(),
                           set,
                           hugeLength,
                           corrupted,
                           settingsQueryFrame(),
                           {'Q', 'K', 'N'},
                           set});
    // Results must not depend on where the reads split the bytes: single bytes, three, ten, and
    // everything at once.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{10}, stream.size()}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        Outcome found = frames(stream, chunk);
        EXPECT_EQ(found.frames,
                  (std::vector<Bytes>{settingsQueryFrame(), set, settingsQueryFrame(), set}));
        EXPECT_EQ(found.corrupt, 1);
        EXPECT_EQ(found.cutShort, 0);
    }
}

TEST(SettingsStreamTest, AnUnfinishedFrameWaitsForItsRest) {
    SettingsStream stream;
    Bytes set = settingsSetFrame(0, 0x7F000001);
    SettingsStream::Frame frame;
    // 24 of the set frame's 25 bytes (10 header + 15 payload) are taken and held; pending counts
    // the buffered bytes.
    EXPECT_EQ(stream.append(set.data(), 24), 24);
    EXPECT_EQ(stream.next(frame), SettingsStream::NEED_MORE);
    EXPECT_EQ(stream.pending(), 24);
    EXPECT_EQ(stream.append(set.data() + 24, 1), 1);
    ASSERT_EQ(stream.next(frame), SettingsStream::FRAME);
    EXPECT_EQ(Bytes(frame.bytes, frame.bytes + frame.size), set);
    EXPECT_EQ(frame.type, SettingsFrame::SET);
    // After the frame is handed out, the buffer is empty again.
    EXPECT_EQ(stream.next(frame), SettingsStream::NEED_MORE);
    EXPECT_EQ(stream.pending(), 0);
}

// A sender that stops in the middle of a frame and starts a new one: the frames after the
// broken one come out as soon as they are whole, not once the broken one's announced length
// has been filled by whatever follows.
TEST(SettingsStreamTest, AFrameCutShortDoesNotHoldBackTheNext) {
    // The long version text makes the reply announce more bytes than the 30 kept of it in the
    // first two cases.
    Bytes longReply = reply("a version text long enough to announce more than what follows");
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<Bytes> frames;
        int corrupt;
        int cutShort;
    };
    // A cut reply followed by the short acknowledgement counts as cut short. When the next whole
    // reply fills the announced length, the cut one fails its checksum and is counted corrupt, yet
    // the whole reply still comes out. A header cut at 7 bytes leaves no count at all.
    const Case cases[] = {
        {"a cut reply, then an acknowledgement",
         concat({Bytes(longReply.begin(), longReply.begin() + 30), ack()}),
         {ack()},
         0,
         1},
        {"a cut reply, then a whole one that fills its announced length",
         concat({Bytes(longReply.begin(), longReply.begin() + 30), longReply}),
         {longReply},
         1,
         0},
        {"a cut header, then a query",
         concat({Bytes(longReply.begin(), longReply.begin() + 7), settingsQueryFrame()}),
         {settingsQueryFrame()},
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t chunk : {std::size_t{1}, std::size_t{4}, c.bytes.size()}) {
            SCOPED_TRACE("chunk " + std::to_string(chunk));
            Outcome found = frames(c.bytes, chunk);
            EXPECT_EQ(found.frames, c.frames);
            EXPECT_EQ(found.corrupt, c.corrupt);
            EXPECT_EQ(found.cutShort, c.cutShort);
        }
    }
}

// The stream holds one longest frame; more bytes than that are taken as room frees up.
TEST(SettingsStreamTest, MoreThanItsCapacityPassesThroughInTurns) {
    // The version text plus its terminator fills PAYLOAD_MAX, making this the largest frame the
    // stream can hold.
    Bytes longest = reply(
        std::string(SettingsFrame::PAYLOAD_MAX - SettingsFrame::FIELDS_SIZE - 1, 'v').c_str());
    ASSERT_EQ(longest.size(), static_cast<std::size_t>(SettingsStream::CAPACITY));
    Bytes line = concat({ack(), longest, longest, settingsQueryFrame()});
    SettingsStream stream;
    Outcome found;
    int offered = static_cast<int>(line.size());
    // The first append stops exactly at CAPACITY, even though more bytes are offered.
    int taken = stream.append(line.data(), offered);
    EXPECT_EQ(taken, SettingsStream::CAPACITY) << "no more than its room";
    // Alternates draining and appending; once every whole frame has been taken, an append must
    // accept more bytes, or the loop could never finish.
    while (taken < offered) {
        drain(stream, found);
        int more = stream.append(line.data() + taken, offered - taken);
        ASSERT_GT(more, 0) << "no room after all its frames were taken";
        taken += more;
    }
    drain(stream, found);
    EXPECT_EQ(found.frames, (std::vector<Bytes>{ack(), longest, longest, settingsQueryFrame()}));
}
