// What hears every tag report of a link before the places and the sightings do: the smoothing
// of calibrated distances, the samples a calibration records.
#pragma once
#include <cstdint>

#include "protocol/reader_codec.h"
#include "site/tag_event.h"

class ReportListener {
  public:
    // On the link's receive thread; never blocks for long.
    virtual void tagReport(std::int32_t reader, const ReaderCodec::TagReportFields& report) = 0;
    // Adds what it knows to the sighting of that report before it goes out.
    virtual void annotate(std::int32_t reader, TagEvent* sighting) {
        (void)reader;
        (void)sighting;
    }

  protected:
    ~ReportListener() = default;
};
