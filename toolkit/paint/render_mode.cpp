// The render mode: how an exposure is repaired, from the command line or the environment.
#include "toolkit/paint/render_mode.h"


#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace calorix {

namespace {

constexpr std::string_view kModeOption = "--render-mode";
constexpr std::string_view kModeAttached = "--render-mode=";
constexpr std::string_view kPrerenderOption = "--prerender";
constexpr const char* kMissingValue = "--render-mode needs immediate|dirty|retained";

// The command line must win over QUORVEL_RENDER_MODE, so the environment is read (once) before
// an option's value is stored.
void store_mode(RenderMode mode) {
    (void)render_mode();
    render_mode_choice().mode = mode;
}

// Sets the mode named by an option value; false when the value names none.
bool store_mode_value(const std::string& value) {
    if (value == "immediate") {
        store_mode(RenderMode::immediate);
    } else if (value == "dirty") {
        store_mode(RenderMode::dirty);
    } else if (value == "retained" || value == "prerender") {
        store_mode(RenderMode::retained);
    } else {
        return false;
    }
    return true;
}

std::string invalid_value_message(const std::string& value) {
    return "invalid --render-mode '" + value + "' (want immediate|dirty|retained)";
}

// Ends the pass at a bad option: its message on `err`, and the status that stops the run.
RenderModeOptions& fail(RenderModeOptions& result, const std::string& message, std::FILE* err) {
    std::fprintf(err, "error: %s\n", message.c_str());
    result.end = PassEnd::BadOption;
    return result;
}

}  // namespace

RenderModeOptions parse_render_mode_options(const std::vector<std::string>& args, std::FILE* err) {
    RenderModeOptions result;
    if (args.empty()) return result;
    result.remaining.push_back(args[0]);
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == kPrerenderOption) {
            store_mode(RenderMode::retained);
            continue;
        }
        std::string value;
        if (arg == kModeOption) {
            if (i + 1 >= args.size()) return fail(result, kMissingValue, err);
            value = args[++i];
        } else if (std::string_view(arg).substr(0, kModeAttached.size()) == kModeAttached) {
            value = arg.substr(kModeAttached.size());
        } else {
            result.remaining.push_back(arg);
            continue;
        }
        if (!store_mode_value(value)) return fail(result, invalid_value_message(value), err);
    }
    return result;
}

RenderMode render_mode_from_environment(const char* value) {
    if (value == nullptr) return RenderMode::retained;
    std::string_view text(value);
    if (text == "immediate") return RenderMode::immediate;
    if (text == "dirty") return RenderMode::dirty;
    return RenderMode::retained;
}

RenderModeChoice& render_mode_choice() {
    static RenderModeChoice choice;
    return choice;
}

RenderMode render_mode() {
    RenderModeChoice& choice = render_mode_choice();
    if (!choice.environment_read) {
        choice.environment_read = true;
        choice.mode = render_mode_from_environment(std::getenv("QUORVEL_RENDER_MODE"));
    }
    return choice.mode;
}

}  // namespace calorix
