// read_first_line and read_millidegrees over whatever a sysfs file might hold: NUL bytes, no
// newline, 64 KiB lines, "nan", "-0", numbers far past the range of a long, or a path that is
// a directory.
//
// Input: one mode byte, then the file's contents.
//   mode % 4 == 0: the contents as given
//   mode % 4 == 1: the contents repeated past 64 KiB (long lines, long files)
//   mode % 4 == 2: 64 KiB of the first content byte, then the contents (huge numbers)
//   mode % 4 == 3: the path names a directory, which opens but cannot be read as text

#include "sensors/sysfs_files.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_temp_dir.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace calorix;

namespace {

std::string g_file;
std::string g_directory;

void write_file(const std::string& path, const std::string& contents) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trim_right(std::string text) {
    while (!text.empty() && is_blank(text.back())) text.pop_back();
    return text;
}

// The first line as the program must see it: up to the first newline, trailing blanks removed.
std::string expected_first_line(const std::string& contents) {
    return trim_right(contents.substr(0, contents.find('\n')));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string pattern = make_fuzz_temp_dir("files");
    g_file = pattern + "/temp1_input";
    g_directory = pattern + "/hwmon0";
    mkdir(g_directory.c_str(), 0755);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int mode = data[0] % 4;
    std::string contents(reinterpret_cast<const char*>(data + 1), size - 1);

    if (mode == 3) {
        double out = 12.5;
        FUZZ_CHECK(read_first_line(g_directory).empty());
        FUZZ_CHECK(!read_millidegrees(g_directory, out));
        FUZZ_CHECK(out == 12.5);
        return 0;
    }
    if (mode == 1 && !contents.empty()) {
        std::string repeated;
        while (repeated.size() <= 65536) repeated += contents;
        contents = repeated;
    } else if (mode == 2) {
        char fill = contents.empty() ? '9' : contents[0];
        contents = std::string(65536, fill) + contents;
    }
    write_file(g_file, contents);

    const std::string line = read_first_line(g_file);
    const std::string whole = expected_first_line(contents);
    FUZZ_CHECK(line.find('\n') == std::string::npos);
    FUZZ_CHECK(line.empty() || !is_blank(line.back()));
    if (whole.find('\0') == std::string::npos) {
        FUZZ_CHECK(line == whole);
    } else {
        // A reader that stops at the first NUL (C strings) sees less of the line; both readings
        // keep the rules about newlines and trailing blanks.
        FUZZ_CHECK(line == whole || line == trim_right(whole.substr(0, whole.find('\0'))));
    }

    // strtol rules on that line: leading blanks, a sign, digits; saturation at the long range.
    const double sentinel = -12345.25;
    double out = sentinel;
    const bool ok = read_millidegrees(g_file, out);
    char* end = nullptr;
    errno = 0;
    const long parsed = line.empty() ? 0 : std::strtol(line.c_str(), &end, 10);
    const bool digits = !line.empty() && end != line.c_str();
    FUZZ_CHECK(ok == digits);
    if (ok) {
        FUZZ_CHECK(out == static_cast<double>(parsed) / 1000.0);
        FUZZ_CHECK(std::isfinite(out));
    } else {
        FUZZ_CHECK(out == sentinel);
    }
    return 0;
}
