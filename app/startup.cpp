// calorix's start-up: the toolkit takes its options first (render mode, then theme), and only
// what is left reaches calorix's own option walk. Then discovery, and the self-test or the window.
#include "app/startup.h"

#include "app/selftest.h"
#include "app/window.h"
#include "sensors/discovery.h"
#include "toolkit/render_mode.h"
#include "toolkit/themes.h"

#include <utility>

namespace {

// The toolkit's two passes, told the way calorix's own option walk tells it: the run ends here with
// a status, or `args` keeps what is left for the next pass.
RunEnd take_render_mode_options(std::vector<std::string>& args, std::FILE* err) {
    RenderModeOptions render = parse_render_mode_options(args);
    if (!render.ok) {
        std::fprintf(err, "error: %s\n", render.error.c_str());
        return kExitBadOption;
    }
    args = std::move(render.remaining);
    return std::nullopt;
}

RunEnd take_theme_options(std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    ThemeSelection selection = select_theme(args, out, err);
    if (selection.status == 1) return kExitDone;        // the listing was asked for and printed
    if (selection.status != 0) return kExitBadOption;   // select_theme has reported the unknown theme
    apply_rounded_style(selection.theme);
    args = std::move(selection.remaining);
    return std::nullopt;
}

}  // namespace

RunEnd run_startup_passes(const std::vector<std::string>& args, AppSettings& settings, std::FILE* out,
                          std::FILE* err) {
    settings = AppSettings{};
    std::vector<std::string> rest = args;
    if (RunEnd end = take_render_mode_options(rest, err)) return end;
    if (RunEnd end = take_theme_options(rest, out, err)) return end;
    return walk_app_options(rest, settings, out);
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
