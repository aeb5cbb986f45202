// calorix's start-up: the toolkit takes its options first (render mode, then theme), and only
// what is left reaches calorix's own option walk. Then discovery, and the self-test or the window.
#include "app/startup.h"

#include "app/window.h"
#include "sensors/discovery.h"
#include "toolkit/render_mode.h"
#include "toolkit/themes.h"

std::optional<int> run_startup_passes(const std::vector<std::string>& args, AppSettings& settings, std::FILE* out,
                                      std::FILE* err) {
    settings = AppSettings{};

    RenderModeOptions render = parse_render_mode_options(args);
    if (!render.ok) {
        std::fprintf(err, "error: %s\n", render.error.c_str());
        return 2;
    }

    ThemeSelection selection = select_theme(render.remaining, out, err);
    if (selection.status == 1) return 0;   // the listing was asked for and printed
    if (selection.status != 0) return 2;   // select_theme has reported the unknown theme
    apply_rounded_style(selection.theme);

    return walk_app_options(selection.remaining, settings, out);
}

int run_calorix(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");

    AppSettings settings;
    if (std::optional<int> status = run_startup_passes(args, settings)) return *status;

    std::vector<Sensor> sensors = discover_sensors();
    if (settings.selftest) return print_selftest_report(stdout, settings, sensors);
    return run_window(settings, sensors);
}
