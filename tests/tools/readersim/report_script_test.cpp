// Report scripts: what a good script plays, and a bad line named before anything is sent.
#include "tools/readersim/report_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

// The script has a header, a comment, a blank line, a CRLF ending and spaces after commas, and
// none of them stop parsing. Results are ordered by time and the two 2.5 s rows keep their file
// order. Seconds become whole milliseconds: 2.5 gives 2500 and 0.001 gives 1.
TEST(ReportScriptTest, ParsesInTimeOrderSkippingCommentsHeaderAndBlankLines) {
    std::vector<ScriptedReport> reports;
    std::string error;
    ASSERT_TRUE(
        parseReportScript("seconds,tag_id,station,rssi,state\n"
                          "# a walk from station 1 to 2\n"
                          "\n"
                          "2.5, 10001, 2, -50, 0\r\n"
                          "0,10001,1,-60,1\n"
                          "2.5,4294967295,255,-128,255\n"
                          "0.001,7,0,127,32",
                          &reports, &error))
        << error;
    ASSERT_EQ(reports.size(), 4u);
    // The 0 s row was the fifth line but sorts first.
    EXPECT_EQ(reports[0].atMs, 0);
    EXPECT_EQ(reports[0].state, 1);
    EXPECT_EQ(reports[1].atMs, 1);
    EXPECT_EQ(reports[1].rssi, 127);
    EXPECT_EQ(reports[2].atMs, 2500);
    EXPECT_EQ(reports[2].tagId, 10001u);  // same time: the order of the lines
    EXPECT_EQ(reports[2].station, 2);
    EXPECT_EQ(reports[3].tagId, 4294967295u);
    EXPECT_EQ(reports[3].rssi, -128);
}

TEST(ReportScriptTest, ABadLineIsNamedAndNothingIsKept) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"1,2,3,4", "line 3: expected 5 fields"},
        {"1,2,3,4,5,6", "line 3: expected 5 fields"},
        {"1,2,3,-50,", "line 3: state must be 0..255, not ''"},
        {"-1,10001,1,-50,0", "line 3: seconds must be"},
        {"abc,10001,1,-50,0", "line 3: seconds must be"},
        {"86401,10001,1,-50,0", "line 3: seconds must be"},
        {"nan,10001,1,-50,0", "line 3: seconds must be"},
        {"1,4294967296,1,-50,0", "line 3: tag_id must be 0..4294967295, not '4294967296'"},
        {"1,-1,1,-50,0", "line 3: tag_id must be"},
        {"1,10001,256,-50,0", "line 3: station must be 0..255"},
        {"1,10001,1,-129,0", "line 3: rssi must be -128..127"},
        {"1,10001,1,-5x,0", "line 3: rssi must be"},
        {"1,10001,1,-50,0x10", "line 3: state must be"},
    };
    for (const auto& c : cases) {
        std::vector<ScriptedReport> reports;
        std::string error;
        std::string text = std::string("# header\n0,1,1,-50,0\n") + c.line + "\n2,1,1,-50,0\n";
        EXPECT_FALSE(parseReportScript(text, &reports, &error)) << c.line;
        // rfind with position 0 checks that the error starts with the message.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.line << " gave: " << error;
        EXPECT_TRUE(reports.empty());
    }
}

TEST(ReportScriptTest, FileErrorsNameTheFile) {
    std::vector<ScriptedReport> reports;
    std::string error;
    // Even when the file cannot be opened, the message includes its path.
    EXPECT_FALSE(loadReportScript("/nonexistent/script.csv", &reports, &error));
    EXPECT_NE(error.find("/nonexistent/script.csv"), std::string::npos);

    std::string path = ::testing::TempDir() + "report_script_test.csv";
    // The temporary stream is flushed and closed at the end of the statement, before the load
    // reads the file.
    std::ofstream(path) << "0,1,1,-50,0\n1,1,1,oops,0\n";
    EXPECT_FALSE(loadReportScript(path, &reports, &error));
    // loadReportScript puts the path and ", " in front of the parser's line message.
    EXPECT_EQ(error, path + ", line 2: rssi must be -128..127, not 'oops'");
    std::ofstream(path) << "0,1,1,-50,0\n";
    EXPECT_TRUE(loadReportScript(path, &reports, &error));
    EXPECT_EQ(reports.size(), 1u);
    // Removes the temporary file so later runs start without it.
    std::remove(path.c_str());
}

}  // namespace
