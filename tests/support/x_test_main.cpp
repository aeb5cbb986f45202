// gtest main for test binaries that draw: starts one private Xvfb, points DISPLAY at it,
// runs the tests and stops the server. In CI a server that cannot start fails the run. CTest runs
// each test case as a process of its own, so each gets a fresh server; listing the cases needs none.
#include <gtest/gtest.h>

#include "tests/support/xvfb.h"

#include <cstdio>
#include <cstdlib>

using namespace calorix;

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    XvfbServer server = start_xvfb();
    if (server.pid <= 0) {
        std::fprintf(stderr, "cannot start Xvfb: install the xvfb package (scripts/install-deps)\n");
        return 1;
    }
    setenv("DISPLAY", server.display_name.c_str(), 1);
    set_test_xvfb(server);
    int status = RUN_ALL_TESTS();
    stop_xvfb(server);
    return status;
}
