// Every test starts from an empty, running tag table of the build's capacity, its own.
#pragma once
#include <gtest/gtest.h>

#include "tags/tag_table.h"

class TableFixture : public ::testing::Test {
  protected:
    void SetUp() override { table.restart(); }

    TagTable table;
};
