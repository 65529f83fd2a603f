// Runs the simulator's UDP engine in-process on its own loopback address, opposite the
// monitor's own ReaderConnection and TagTable, the fixture's.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "protocol/reader_connection.h"
#include "tags/tag_table.h"
#include "tests/support/fake_reader.h"
#include "tests/support/trace_capture.h"
#include "tools/readersim/udp_reader.h"

class SimFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        table.restart();
        traceCapture::clear();
    }

    void TearDown() override {
        stop = true;
        if (engine.joinable()) engine.join();
        connection.close();
    }

    // A small steady population unless `adjust` says otherwise.
    void startReader(int host, const std::function<void(SimOptions&)>& adjust = nullptr) {
        address = testAddress(SIM_BLOCK, host);
        options.listen = {net::parseAddress(address.c_str()), READER_PORT};
        options.tagCount = 5;
        options.idFirst = 100;
        options.idLast = 199;
        options.stationFirst = 1;
        options.stationLast = 2;
        options.silentPercent = 0;
        options.reportsPerSecond = 50;
        if (adjust) adjust(options);
        reader = std::make_unique<UdpReader>(options, log);
        std::string error;
        ASSERT_TRUE(reader->open(error)) << error;
        engine = std::thread([this] { reader->run(stop); });
    }

    // Opens the monitor's connection to the simulator and ticks once: the login goes out.
    void openMonitor() {
        connection.open(address.c_str());
        connection.tick();
    }

    TagTable table;
    ReaderConnection connection{table};
    std::string address;
    SimOptions options;
    Log log{nullptr};
    std::atomic<bool> stop{false};
    std::unique_ptr<UdpReader> reader;
    std::thread engine;
};
