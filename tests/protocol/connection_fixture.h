// A connection test drives its own ReaderConnection, filling the fixture's table, by hand, tick
// by tick, against a FakeReader on its own loopback address.
#pragma once
#include <memory>

#include "protocol/frame.h"
#include "protocol/reader_connection.h"
#include "tests/support/fake_reader.h"
#include "tests/support/trace_capture.h"
#include "tests/tags/table_fixture.h"

class ConnectionFixture : public TableFixture {
  protected:
    // Opens the connection towards a fresh fake reader at testAddress(CORE_BLOCK, host).
    void openTo(int host) {
        address = testAddress(CORE_BLOCK, host);
        reader = std::make_unique<FakeReader>(address);
        ASSERT_TRUE(reader->bound()) << address;
        traceCapture::clear();
        connection.open(address.c_str());
    }

    void TearDown() override { connection.close(); }

    // One tick and whatever it put on the wire.
    std::vector<Bytes> tickAndCollect() {
        connection.tick();
        return reader->drain(60);
    }

    // Ticks until the first login request and answers it with `result`.
    void logIn(Bytes result = {0x00, 0x00}) {
        std::vector<Bytes> sent = tickAndCollect();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0][5], LoginRequest);
        reader->sendFrame(LoginReply, result);
        ASSERT_TRUE(eventually([&] { return connection.isLoggedIn() == 1; }));
    }

    // Sends a tag report that must land in the table: once it is there, everything the reader
    // sent before it has been handled.
    void sendMarkerAndWait() {
        std::uint32_t marker = 0xFFFFFF00u + markers++;
        reader->sendFrame(TagReport, tagReportPayload(0, marker, 0, {}, -40));
        ASSERT_TRUE(eventually([&] {
            for (std::int32_t k = table.count() - 1; k >= 0; --k)
                if (table.rowView(k).tagId == marker) return true;
            return false;
        }));
    }

    ReaderConnection connection{table};
    std::string address;
    std::unique_ptr<FakeReader> reader;
    std::uint32_t markers = 0;
};
