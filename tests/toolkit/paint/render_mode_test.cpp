// Render-mode options and environment.
//
// The mode is process-wide, so every test sets the one it needs through the option parser and
// none depends on the order the tests run in.
#include <gtest/gtest.h>

#include "tests/support/captured_io.h"
#include "tests/support/toolkit_reset.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/paint/render_mode.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"

#include <optional>
#include <string>
#include <vector>

namespace calorix {

namespace {

// Turns a mode into its option value. The table test hands the result to use_mode, so the names
// have to match what the option accepts. "?" is reached by a value outside the three cases.
const char* mode_name(RenderMode mode) {
    switch (mode) {
        case RenderMode::immediate: return "immediate";
        case RenderMode::dirty: return "dirty";
        case RenderMode::retained: return "retained";
    }
    return "?";
}

// One row of the option table: the arguments and what the parser must make of them. When a run
// ends in an error the remaining arguments are not compared, so those rows leave the list empty.
struct ParseCase {
    const char* what;
    std::vector<std::string> args;
    PassResult end;
    std::vector<std::string> remaining;   // checked when the run goes on
    std::string error;                    // the message of the "error: ..." line; empty: nothing on err
    std::optional<RenderMode> mode;       // the mode afterwards; nullopt: left as it was
};

TEST(RenderModeOptionsTest, ParsesTakesOutAndReportsAsTabled) {
    const std::string p = "calorix";
    const PassResult go_on = std::nullopt;
    const PassResult bad = PassEnd::BadOption;
    // Ends the message for a value that was given but not recognised. A missing value has its own
    // wording, "needs" in place of "invalid", and so does not use this text.
    const std::string want = " (want immediate|dirty|retained)";
    const ParseCase cases[] = {
        {"nothing to take", {p, "--grid", "x"}, go_on, {p, "--grid", "x"}, "", std::nullopt},
        {"no arguments at all", {}, go_on, {}, "", std::nullopt},
        {"separate value", {p, "a", "--render-mode", "immediate", "b"}, go_on, {p, "a", "b"}, "",
         RenderMode::immediate},
        {"attached value", {p, "--render-mode=dirty"}, go_on, {p}, "", RenderMode::dirty},
        {"retained", {p, "--render-mode", "retained"}, go_on, {p}, "", RenderMode::retained},
        {"prerender value", {p, "--render-mode", "prerender"}, go_on, {p}, "", RenderMode::retained},
        {"--prerender", {p, "--prerender", "--theme", "nord"}, go_on, {p, "--theme", "nord"}, "", RenderMode::retained},
        {"last one wins", {p, "--render-mode=immediate", "--prerender", "--render-mode", "dirty"}, go_on, {p}, "",
         RenderMode::dirty},
        {"look-alikes are not options", {p, "--render-modes", "--prerender=1", "--render-mode-x"}, go_on,
         {p, "--render-modes", "--prerender=1", "--render-mode-x"}, "", std::nullopt},
        {"last argument", {p, "x", "--render-mode"}, bad, {}, "--render-mode needs immediate|dirty|retained",
         std::nullopt},
        {"empty attached value", {p, "--render-mode="}, bad, {}, "invalid --render-mode ''" + want, std::nullopt},
        {"case-sensitive", {p, "--render-mode", "Dirty"}, bad, {}, "invalid --render-mode 'Dirty'" + want,
         std::nullopt},
        {"an option as the value", {p, "--render-mode", "--prerender"}, bad, {},
         "invalid --render-mode '--prerender'" + want, std::nullopt},
        {"stops at the first failure", {p, "--render-mode", "bogus", "--render-mode"}, bad, {},
         "invalid --render-mode 'bogus'" + want, std::nullopt},
        {"options before the failure took effect, none after",
         {p, "--render-mode=dirty", "--render-mode=x", "--render-mode=immediate"}, bad, {},
         "invalid --render-mode 'x'" + want, RenderMode::dirty},
    };
    // The rows share one process and its mode, so each iteration sets a known mode first and hands
    // the parser a fresh error stream.
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Start from a mode the case does not end in, so that setting it is seen.
        const RenderMode before = !c.mode                          ? RenderMode::dirty
                                  : c.mode == RenderMode::retained ? RenderMode::immediate
                                                                   : RenderMode::retained;
        // With no change expected the run starts in dirty. A row ending in retained starts in
        // immediate, and the others start in retained. For "attached value" that means retained
        // before and dirty after, so a parser that ignored the option would fail.
        use_mode(mode_name(before));
        CapturedStream err;
        RenderModeOptions options = parse_render_mode_options(c.args, err.file);
        EXPECT_EQ(options.end, c.end);
        // An unset end means that the program carries on, and then the options taken out must be
        // gone while the other arguments keep their order: calorix a --render-mode immediate b
        // leaves calorix a b.
        if (!c.end) {
            EXPECT_EQ(options.remaining, c.remaining);
        }
        // The whole stream is compared, so a second message after the first failure would show up,
        // and a row without an error demands silence.
        EXPECT_EQ(err.text(), c.error.empty() ? "" : "error: " + c.error + "\n");
        // For a row without a mode this proves the mode was left alone. After --render-mode=dirty
        // --render-mode=x --render-mode=immediate it is dirty: the first option was applied before
        // the second failed, and the third was not reached.
        EXPECT_EQ(render_mode(), c.mode.value_or(before));
    }
}

// Values are compared whole, with no trimming and no case folding, so "Dirty" and "dirty " are
// both unknown. Where the command line reports an unknown value as an error, the environment falls
// back to retained, as it does for an unset or empty variable.
TEST(RenderModeOptionsTest, EnvironmentValuesAreExact) {
    struct Case {
        const char* value;
        RenderMode mode;
    };
    const Case cases[] = {{nullptr, RenderMode::retained},   {"immediate", RenderMode::immediate},
                          {"dirty", RenderMode::dirty},       {"retained", RenderMode::retained},
                          {"prerender", RenderMode::retained}, {"bogus", RenderMode::retained},
                          {"", RenderMode::retained},          {"Dirty", RenderMode::retained},
                          {"dirty ", RenderMode::retained}};
    for (const Case& c : cases) {
        EXPECT_EQ(render_mode_from_environment(c.value), c.mode) << (c.value ? c.value : "(unset)");
    }
}

// As in a freshly started program: the first use reads QUORVEL_RENDER_MODE and keeps it, and a
// command-line option overrides it.
TEST(RenderModeOptionsTest, EnvironmentIsReadOnceAndTheCommandLineWins) {
    // Setenv changes the whole process and is not undone here, so the steps run in a child. The
    // lambda returns a text naming the step that failed, or an empty one on success, and the
    // parent compares it.
    const std::string report = run_in_child([] {
        setenv("QUORVEL_RENDER_MODE", "dirty", 1);
        // The variable is set before the reset, so that the next call of render_mode counts as a
        // first use and finds it.
        reset_toolkit_state_for_tests();
        if (render_mode() != RenderMode::dirty) return std::string("environment not read");
        // The mode is already held by now, so the new value must have no effect.
        setenv("QUORVEL_RENDER_MODE", "immediate", 1);
        if (render_mode() != RenderMode::dirty) return std::string("environment read again");
        return std::string();
    }).report;
    EXPECT_EQ(report, "");

    // Each return builds a std::string because a lambda without a declared return type must deduce
    // the same type from all its returns.
    const std::string overridden = run_in_child([] {
        setenv("QUORVEL_RENDER_MODE", "dirty", 1);
        reset_toolkit_state_for_tests();
        // The option comes before any use of the mode: the environment must not overwrite it later.
        if (parse_render_mode_options({"calorix", "--render-mode", "immediate"}).end) return std::string("failed");
        if (render_mode() != RenderMode::immediate) return std::string("environment won over the option");
        return std::string();
    }).report;
    EXPECT_EQ(overridden, "");

    // Unsetting the variable explicitly keeps a value from the shell that started the tests out of
    // the result.
    const std::string unset = run_in_child([] {
        unsetenv("QUORVEL_RENDER_MODE");
        reset_toolkit_state_for_tests();
        return std::string(render_mode() == RenderMode::retained ? "" : "unset is not retained");
    }).report;
    EXPECT_EQ(unset, "");
}

}  // namespace

}  // namespace calorix
