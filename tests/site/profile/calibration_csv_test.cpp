// The calibration file as record writes it and as people edit it.
#include "site/profile/calibration_csv.h"

#include <gtest/gtest.h>

namespace {

// 4294967295 is the largest 32-bit tag id, and it must survive formatting and parsing unchanged.
TEST(CalibrationCsv, RecordedLinesReadBack) {
    site::CalibrationSample sample{"tunnel-a", 33, 4294967295u, 2.5, -61};
    std::string line = site::formatCalibrationLine(sample);
    EXPECT_EQ(line, "tunnel-a,33,4294967295,2.5,-61\n");
    std::vector<site::CalibrationSample> samples;
    std::vector<std::string> errors;
    // The header is prepended as the file's first line. Parsing fills samples and reports failures
    // through errors.
    ASSERT_TRUE(site::parseCalibrationCsv(std::string(site::calibrationCsvHeader()) + "\n" + line,
                                          &samples, &errors));
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].reader, "tunnel-a");
    EXPECT_EQ(samples[0].station, 33);
    EXPECT_EQ(samples[0].tagId, 4294967295u);
    EXPECT_DOUBLE_EQ(samples[0].metres, 2.5);
    EXPECT_DOUBLE_EQ(samples[0].rssi, -61);
}

// What editors and people leave in a file: a byte-order mark, CRLF, blanks around fields,
// comments, blank lines, the header again where two files were joined, decimals.
TEST(CalibrationCsv, EditedFilesAreReadAsMeant) {
    // Only three data lines result. Comment, blank and whitespace-only lines and the repeated
    // header are skipped, CRLF endings and blanks around fields are accepted, and the last line
    // needs no newline.
    const std::string text =
        "\xEF\xBB\xBFreader,station,tag_id,metres,rssi\r\n"
        "# station 1, tag on a pole\r\n"
        "north, 1 ,10001, 1 ,-40\r\n"
        "\r\n"
        "   \n"
        "reader,station,tag_id,metres,rssi\n"
        "north,1,10001,20.0,-56.5\n"
        "192.168.0.7,0,0,0.5,-20";
    std::vector<site::CalibrationSample> samples;
    std::vector<std::string> errors;
    ASSERT_TRUE(site::parseCalibrationCsv(text, &samples, &errors)) << errors[0];
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_DOUBLE_EQ(samples[0].metres, 1);
    EXPECT_DOUBLE_EQ(samples[1].rssi, -56.5);
    // A reader name may contain dots.
    EXPECT_EQ(samples[2].reader, "192.168.0.7");
    EXPECT_DOUBLE_EQ(samples[2].metres, 0.5);
}

TEST(CalibrationCsv, EveryBadLineIsNamedByItsNumber) {
    struct Case {
        const char* line;
        const char* error;  // the message for it as line 2
    };
    // The limits shown are: station 0..33, tag_id 0..4294967295, and rssi -128..127. Metres must
    // be a plain decimal above 0, and 10001 is refused. A trailing comma makes a sixth field, and
    // semicolons leave a single field.
    const Case cases[] = {
        {"north,1,10001,5",
         "line 2: expected 5 fields (reader,station,tag_id,metres,rssi), found 4"},
        {"north,1,10001,5,-50,", "found 6"},
        {",1,10001,5,-50", "reader must be"},
        {"no rth,1,10001,5,-50", "reader must be"},
        {"north,34,10001,5,-50", "station must be 0..33, not '34'"},
        {"north,x,10001,5,-50", "station must be"},
        {"north,1,-1,5,-50", "tag_id must be"},
        {"north,1,4294967296,5,-50", "tag_id must be"},
        {"north,1,10001,0,-50", "metres must be a number above 0"},
        {"north,1,10001,-5,-50", "metres must be"},
        {"north,1,10001,5m,-50", "metres must be"},
        {"north,1,10001,1e3,-50", "metres must be"},
        {"north,1,10001,nan,-50", "metres must be"},
        {"north,1,10001,10001,-50", "metres must be"},
        {"north,1,10001,5,-129", "rssi must be a number from -128 to 127, not '-129'"},
        {"north,1,10001,5,", "rssi must be"},
        {"north,1,10001,5,inf", "rssi must be"},
        {"north;1;10001;5;-50", "found 1"},
    };
    for (const Case& c : cases) {
        std::vector<site::CalibrationSample> samples;
        std::vector<std::string> errors;
        std::string text =
            std::string("north,1,10001,1,-40\n") + c.line + "\nnorth,1,10001,2,-43\n";
        EXPECT_FALSE(site::parseCalibrationCsv(text, &samples, &errors)) << c.line;
        ASSERT_EQ(errors.size(), 1u) << c.line;
        EXPECT_EQ(errors[0].rfind("line 2: ", 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    }
}

TEST(CalibrationCsv, AllBadLinesAreToldNotOnlyTheFirst) {
    std::vector<site::CalibrationSample> samples;
    std::vector<std::string> errors;
    EXPECT_FALSE(site::parseCalibrationCsv("a,1,1,1,-40\nb,1,1,x,-40\nc,1,1,1,-40\nd,99,1,1,-40\n",
                                           &samples, &errors));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("line 2:", 0), 0u);
    EXPECT_EQ(errors[1].rfind("line 4:", 0), 0u);
}

}  // namespace
