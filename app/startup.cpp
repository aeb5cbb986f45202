// calorix's start-up: the toolkit takes its options first (render mode, then theme), and only
// what is left reaches calorix's own option walk. Then discovery, and the self-test or the window.
#include "app/startup.h"

#include "app/exit_signals.h"
#include "app/selftest.h"
#include "app/window.h"
#include "sensors/discovery.h"
#include "sensors/gpu_tool.h"
#include "toolkit/paint/render_mode.h"
#include "toolkit/paint/themes.h"

namespace calorix {

RunEnd run_startup_passes(const std::vector<std::string>& args, AppSettings& settings, std::FILE* out,
                          std::FILE* err) {
    settings = AppSettings{};
    RenderModeOptions render = parse_render_mode_options(args, err);
    if (render.end) return exit_status(*render.end);
    ThemeSelection selection = select_theme(render.remaining, out, err);
    if (selection.end) return exit_status(*selection.end);
    apply_rounded_style(selection.theme);
    return walk_app_options(selection.remaining, settings, out);
}

namespace {

// From discovery on, whichever way the program leaves (the window's quit, no display, the
// self-test, an ending signal), nothing of the GPU tool is left behind.
struct ToolRunsEndedAtExit {
    ToolRunsEndedAtExit() = default;
    ToolRunsEndedAtExit(const ToolRunsEndedAtExit&) = delete;
    ToolRunsEndedAtExit& operator=(const ToolRunsEndedAtExit&) = delete;
    ~ToolRunsEndedAtExit() { end_every_gpu_tool_run(); }
};

int run_after_startup(AppSettings& settings) {
    ToolRunsEndedAtExit ended;
    std::vector<Sensor> sensors = discover_sensors();
    if (ending_signal() != 0) return 0;
    if (settings.selftest) return print_selftest_report(stdout, settings, sensors);
    return run_window(settings, sensors);
}

}  // namespace

int run_calorix(int argc, char** argv) {
    reset_child_signal();
    // calorix starts no children but the tool's runs: any other child it has was handed to it
    // (a launcher's background job) or came back to it as a subreaper, and only calorix can reap it.
    reap_every_ended_child();
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");

    AppSettings settings;
    if (RunEnd end = run_startup_passes(args, settings)) return *end;

    // The tool runs from discovery on: an ending signal from here on ends its runs first.
    catch_ending_signals();
    const int status = run_after_startup(settings);
    if (ending_signal() != 0) end_by_signal(ending_signal());
    return status;
}

}  // namespace calorix
