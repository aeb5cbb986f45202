// What the widget tests share: a clean theme state around each test (no theme, rounded style
// off, QUORVEL_ROUNDED unset) and a log of the callbacks a widget fires, in order.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/toolkit_reset.h"
#include "toolkit/paint/themes.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace calorix {

class ThemeStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_toolkit_state_for_tests();
        unsetenv("QUORVEL_ROUNDED");
    }
    void TearDown() override {
        reset_toolkit_state_for_tests();
        unsetenv("QUORVEL_ROUNDED");
    }
    // Makes `theme` the current theme, as --theme NAME does at start-up.
    static void select_current_theme(const Theme& theme) {
        ThemeSelection selection = select_theme({"calorix", "--theme", theme.name});
        ASSERT_EQ(selection.end, std::nullopt);
        ASSERT_EQ(selection.theme, &theme);
    }
};

// Names of the callbacks fired, in firing order.
using CallLog = std::vector<std::string>;

}  // namespace calorix
