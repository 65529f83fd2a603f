// What the store's contract tests need from a back end: fresh stores, reopened, and a few
// doings from outside the interface (an older layout, a newer version, a write that fails
// part-way). Each back end's test file instantiates StoreContract with its own factory.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "site/store/backend.h"

class BackendFactory {
  public:
    virtual ~BackendFactory() = default;
    // Makes a new empty store (nothing in it yet, not even tables) for one test; returns the
    // text that --db would name it by.
    virtual std::string fresh() = 0;
    std::unique_ptr<site::store::Backend> open(bool forWriting, site::store::OpenFailure* failure,
                                               std::string* error) {
        return site::store::openBackend(where_, forWriting, failure, error);
    }
    // The fresh store laid out as schema version 1 (no calibrated distances) holding one
    // arrival of `tagId` at reader "old", station 1, at `timeMs`; false when the back end has
    // no older layout to make (the case is skipped).
    virtual bool makeVersionOne(std::uint32_t tagId, std::int64_t timeMs) = 0;
    // Stamps the store's schema version as `version`.
    virtual void stampVersion(int version) = 0;
    // While on, every write of a link record fails inside the store (after the batch's place
    // events and sightings went in).
    virtual void refuseLinks(bool on) = 0;

  protected:
    std::string where_;
};

using FactoryMaker = std::function<std::unique_ptr<BackendFactory>()>;

struct NamedFactory {
    const char* name;
    FactoryMaker make;
};
inline void PrintTo(const NamedFactory& factory, std::ostream* out) {
    *out << factory.name;
}

class StoreContract : public ::testing::TestWithParam<NamedFactory> {
  protected:
    void SetUp() override {
        factory = GetParam().make();
        where = factory->fresh();
    }
    // Opens the store for writing and writes the contract's scripted morning into it.
    bool writeMorning();

    std::unique_ptr<BackendFactory> factory;
    std::string where;
    std::unique_ptr<site::store::Backend> store;
    site::store::OpenFailure failure = site::store::OpenFailure::NONE;
    std::string error;
};

std::string factoryName(const ::testing::TestParamInfo<NamedFactory>& info);
