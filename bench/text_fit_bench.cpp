// What telling the shown names apart costs a frame: the parts of every shown name (each against
// all the others), then each name fitted to a narrow legend's room, for the typical desktop's 34
// names and for 72, the most the grid draws.
#include <benchmark/benchmark.h>

#include "toolkit/paint/text_fit.h"

#include <string>
#include <string_view>
#include <vector>

namespace calorix {

namespace {

// A desktop's names as the program lists them: two GPUs of one model, a coretemp chip on the
// kernel's gappy numbering, two drives, a board chip, an amdgpu, zones; then board channels up to
// `count`.
std::vector<std::string> desktop_names(int count) {
    std::vector<std::string> names = {"NVIDIA GeForce RTX 3080 Ti #0", "NVIDIA GeForce RTX 3080 Ti #1",
                                      "amdgpu edge", "amdgpu junction", "amdgpu mem", "coretemp Package id 0"};
    for (int core = 0; core < 32; core += 4) names.push_back("coretemp Core " + std::to_string(core));
    for (int core = 32; core < 40; ++core) names.push_back("coretemp Core " + std::to_string(core));
    for (const char* n : {"nvme0 Composite", "nvme0 Sensor 1", "nvme1 Composite", "nvme1 Sensor 1", "nct6798 SYSTIN",
                          "nct6798 CPUTIN", "nct6798 AUXTIN0", "nct6798 AUXTIN1", "nct6798 AUXTIN2", "nct6798 AUXTIN3",
                          "nct6798 PECI Agent 0", "acpitz", "x86_pkg_temp"})
        names.push_back(n);
    for (int i = 1; static_cast<int>(names.size()) < count; ++i) names.push_back("it8792 temp" + std::to_string(i));
    names.resize(static_cast<std::size_t>(count));
    return names;
}

void BM_TellShownNamesApart(benchmark::State& state) {
    const std::vector<std::string> names = desktop_names(static_cast<int>(state.range(0)));
    const std::vector<std::string_view> views(names.begin(), names.end());
    const TextWidthFn width = [](std::string_view text) { return 7 * static_cast<int>(text.size()); };
    for (auto _ : state) {
        const std::vector<NameParts> parts = name_parts(views);
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < views.size(); ++i) bytes += fit_name(views[i], parts[i], 75, width).size();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_TellShownNamesApart)->Arg(3)->Arg(34)->Arg(72);

}  // namespace

}  // namespace calorix
