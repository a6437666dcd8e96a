// Replays inputs through a fuzz target's own entry point, without libFuzzer: every target's
// source is compiled into this ordinary test program, so every test run repeats what the
// fuzzer covered (the seeds) and what it once found (the saved reproducers). A fault shows the
// way it shows under the fuzzer: the target aborts, or a sanitizer of the build stops the
// program.
//
// Usage: fuzzreplay TARGET [--need-inputs] PATH...
//   TARGET is the name of fuzz/TARGET_fuzz.cpp; an unknown name fails the run.
//   PATH is a file or a directory (its files, not recursing; names beginning with '.' are
//   skipped). A missing path is passed over, so an absent reproducer directory is not an
//   error. --need-inputs fails when no input at all was found (a target without seeds).
#include <dirent.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "replay/FuzzReplayTargets.h"

namespace {

// A target signals its fault with abort(): reported as a failed run (exit status 1) with the
// input named on the line before, so the test harness sees a failure and not a crash.
void onAbort(int)
{
    static const char msg[] = "the target aborted on the input above\n";
    ssize_t r = write(2, msg, sizeof msg - 1);
    (void)r;
    _exit(1);
}

bool readAll(const std::string &path, std::vector<uint8_t> &out)
{
    out.clear();
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

void collect(const std::string &path, std::vector<std::string> &files)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        files.push_back(path);
        return;
    }
    std::vector<std::string> names;
    if (DIR *d = opendir(path.c_str())) {
        while (struct dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::string full = path + "/" + e->d_name;
            if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                names.push_back(full);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    files.insert(files.end(), names.begin(), names.end());
}

} // namespace

int main(int argc, char **argv)
{
    signal(SIGABRT, onAbort);
    const FuzzReplayTarget *target = nullptr;
    for (size_t i = 0; argc > 1 && i < kFuzzReplayTargetCount; ++i)
        if (strcmp(argv[1], kFuzzReplayTargets[i].name) == 0)
            target = &kFuzzReplayTargets[i];
    if (!target) {
        fprintf(stderr, "usage: %s TARGET [--need-inputs] PATH...: no fuzz target named %s\n", argv[0],
                argc > 1 ? argv[1] : "(none)");
        return 2;
    }
    bool needInputs = false;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--need-inputs") == 0)
            needInputs = true;
        else
            collect(argv[i], files);
    }
    if (needInputs && files.empty()) {
        fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    // The empty input first, as the fuzzer starts with it.
    target->run(reinterpret_cast<const uint8_t *>(""), 0);
    std::vector<uint8_t> data;
    for (const std::string &f : files) {
        if (!readAll(f, data)) {
            fprintf(stderr, "cannot read %s\n", f.c_str());
            return 1;
        }
        // Printed before the run: when the target aborts, the last line names the input.
        fprintf(stderr, "replay %s (%zu bytes)\n", f.c_str(), data.size());
        if (target->run(data.empty() ? reinterpret_cast<const uint8_t *>("") : data.data(), data.size()) != 0) {
            fprintf(stderr, "the target rejected %s\n", f.c_str());
            return 1;
        }
    }
    printf("%zu inputs replayed\n", files.size());
    return 0;
}
