// Every test talks to loopback addresses only: "127.<octet>.<block>.<host>". Each build takes
// its own octet (TEST_NET_OCTET, set per preset), and each test folder the block below, so test
// programs can run side by side on the reader's fixed UDP port without meeting. A new test
// folder takes a block here, never a literal of its own.
#pragma once
#include <string>

std::string testAddress(int block, int host);

// Core tests: the reader connection and the tag commands (full and lite run side by side).
#ifdef TAGMON_LITE
constexpr int CORE_BLOCK = 102;
#else
constexpr int CORE_BLOCK = 101;
#endif

// Panel logic with a live link.
#ifdef TAGMON_LITE
constexpr int PANEL_BLOCK = 61;
#else
constexpr int PANEL_BLOCK = 60;
#endif

// Window tests under Wine (Wine takes the port on every loopback address; the tests queue).
constexpr int UI_BLOCK = 20;

// The reader simulator's tests; host 40 is the command-line test's
// (tests/tools/readersim/CMakeLists.txt).
constexpr int SIM_BLOCK = 30;

// The socket layer's contract test.
constexpr int PLATFORM_BLOCK = 70;

// tagwatch's program test: hosts 1 (readersim) and 2 (nobody listens); the block is repeated
// in tests/tools/tagwatch/CMakeLists.txt, which passes the addresses on. Its in-process tests
// take hosts 3 and up.
constexpr int TAGWATCH_BLOCK = 80;

// tagwatch following several readers (tests/tools/tagwatch/places_cli_test.py, which lists its
// hosts); the block is repeated in tests/tools/tagwatch/CMakeLists.txt.
constexpr int PLACES_BLOCK = 81;

// The site in a browser (tests/tools/tagwatch/browser_test.py, which lists its hosts); the block
// is repeated in tests/tools/tagwatch/CMakeLists.txt.
constexpr int BROWSER_BLOCK = 89;

// The browser's server: its in-process tests (tests/site/http, hosts 1 to 9) and the API test
// of serve with two readersims (tests/tools/tagwatch/http_api_test.py, hosts 10 and up); the
// block is repeated in tests/tools/tagwatch/CMakeLists.txt.
constexpr int HTTP_BLOCK = 91;

// The site's history end to end (tests/tools/tagwatch/history_cli_test.py, which lists its
// hosts); the block is repeated in tests/tools/tagwatch/CMakeLists.txt.
constexpr int HISTORY_BLOCK = 84;

// Benchmarks.
constexpr int BENCH_BLOCK = 250;
