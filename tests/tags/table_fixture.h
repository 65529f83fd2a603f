// Every test starts from an empty, running tag table (the table is one per process).
#pragma once
#include <gtest/gtest.h>

#include "tags/tag_table.h"

class TableFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static bool initialised = false;
        if (!initialised) TagTable::init();
        initialised = true;
    }
    void SetUp() override { TagTable::restart(); }
};
