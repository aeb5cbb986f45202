// calorix's start-up: the toolkit takes its options first (render mode, then theme), and only
// what is left reaches calorix's own option walk. Then discovery, and the self-test or the window.
#include "app/startup.h"

#include "app/selftest.h"
#include "app/window.h"
#include "sensors/discovery.h"
#include "toolkit/render_mode.h"
#include "toolkit/themes.h"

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

int run_calorix(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");

    AppSettings settings;
    if (RunEnd end = run_startup_passes(args, settings)) return *end;

    std::vector<Sensor> sensors = discover_sensors();
    if (settings.selftest) return print_selftest_report(stdout, settings, sensors);
    return run_window(settings, sensors);
}

}  // namespace calorix
