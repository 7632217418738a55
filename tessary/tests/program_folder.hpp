#pragma once
// What a test that runs the built program needs around it: a private settings and runtime
// folder, and, when the test itself is sanitized, the environment that keeps the program's
// leak check meaningful.

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

extern "C" const char* __lsan_default_suppressions();

namespace tessary_test {

// A folder of its own for one run: settings (XDG_CONFIG_HOME) and the companion's socket
// (XDG_RUNTIME_DIR). Short, as the socket path inside it must fit a socket address.
struct ProgramFolder {
    std::filesystem::path path;

    explicit ProgramFolder(std::string_view prefix) {
        static int count = 0;
        path = std::filesystem::temp_directory_path() /
               (std::string(prefix) + std::to_string(::getpid()) + "-" + std::to_string(++count));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    ~ProgramFolder() { std::filesystem::remove_all(path); }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    std::filesystem::path settings() const { return path / "morvane" / "storage" / "app_settings.json"; }
};

// The address sanitizer's run-time library this test runs with, if it is a shared one.
inline std::string sanitizer_runtime() {
    std::string found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            if (std::string_view(info->dlpi_name).find("/libasan.so") == std::string_view::npos) return 0;
            *static_cast<std::string*>(out) = info->dlpi_name;
            return 1;
        },
        &found);
    return found;
}

// Entries to add to a sanitized program's environment (none when this test is not sanitized).
// A sanitized program checks for leaks at exit. Mesa's driver keeps some allocations for the
// life of the process, and unloads itself when the last display closes, after which the leak
// checker can no longer name the library they came from. Loaded ahead of the program (after
// the sanitizer's run-time, which must come first), the driver stays to the end and the same
// narrow suppressions as in the in-process tests apply: only leaks inside those libraries are
// ignored, never the program's own.
inline std::vector<std::string> leak_check_env(const ProgramFolder& folder) {
    if (dlsym(RTLD_DEFAULT, "__asan_init") == nullptr) return {};
    const auto suppressions = folder.path / "leaks.supp";
    std::ofstream(suppressions) << __lsan_default_suppressions();
    std::string preload = sanitizer_runtime();
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
        preload += (preload.empty() ? "" : ":") + std::string(lib);
    }
    return {"LSAN_OPTIONS=suppressions=" + suppressions.string(), "LD_PRELOAD=" + preload};
}

// Adds `library` to what the program's environment `env` preloads, behind what is there
// already (the sanitizer's run-time must stay first).
inline void preload(std::vector<std::string>& env, const std::string& library) {
    for (auto& entry : env) {
        if (entry.rfind("LD_PRELOAD=", 0) == 0) {
            entry += ":" + library;
            return;
        }
    }
    env.push_back("LD_PRELOAD=" + library);
}

}  // namespace tessary_test
