// The start-up passes over arbitrary command lines and toolkit environment: render-mode
// options, theme options, then calorix's own option walk.
//
// Input: NUL-separated fields. The first byte says which of QUORVEL_THEME (bit 0),
// QUORVEL_RENDER_MODE (bit 1) and QUORVEL_ROUNDED (bit 2) are set; that many leading fields are
// their values, in that order, and the remaining fields are the arguments after the program
// name. Help texts, listings and errors go to /dev/null.

#include "app/startup.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/toolkit_reset.h"
#include "toolkit/paint/render_mode.h"
#include "toolkit/paint/themes.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace calorix;

namespace {

std::FILE* g_null = nullptr;

std::vector<std::string> split_on_nul(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

bool has_upper_ascii(const std::string& text) {
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_null = std::fopen("/dev/null", "w");
    if (!g_null) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned which = data[0];
    std::vector<std::string> fields = split_on_nul(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    std::size_t next = 0;
    static const char* const kVariables[] = {"QUORVEL_THEME", "QUORVEL_RENDER_MODE", "QUORVEL_ROUNDED"};
    for (unsigned bit = 0; bit < 3; ++bit) {
        if ((which >> bit & 1) != 0 && next < fields.size()) {
            setenv(kVariables[bit], fields[next++].c_str(), 1);
        } else {
            unsetenv(kVariables[bit]);
        }
    }
    std::vector<std::string> args = {"calorix"};
    args.insert(args.end(), fields.begin() + static_cast<std::ptrdiff_t>(next), fields.end());

    reset_toolkit_state_for_tests();
    AppSettings settings;
    const RunEnd status = run_startup_passes(args, settings, g_null, g_null);

    FUZZ_CHECK(!status || *status == kExitDone || *status == kExitBadOption);
    const Theme* theme = current_theme();
    FUZZ_CHECK(theme == nullptr || (theme >= kThemes.data() && theme < kThemes.data() + kThemeCount));
    const RenderMode mode = render_mode();
    FUZZ_CHECK(mode == RenderMode::immediate || mode == RenderMode::dirty || mode == RenderMode::retained);
    if (!status) {
        // The run goes on with settings the rest of calorix can trust.
        FUZZ_CHECK(std::isfinite(settings.interval));
        FUZZ_CHECK(settings.interval >= kMinInterval && settings.interval <= kMaxInterval);
        const int graph = static_cast<int>(settings.graph_mode);
        const int layout = static_cast<int>(settings.layout);
        FUZZ_CHECK(graph >= 0 && graph <= 2);
        FUZZ_CHECK(layout >= 0 && layout <= 2);
        FUZZ_CHECK(!has_upper_ascii(settings.sensor_filter));
        // The rounded style is on only with a theme.
        FUZZ_CHECK(theme != nullptr || !rounded_style().enabled);
    }
    return 0;
}
