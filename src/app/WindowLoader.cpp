#include "WindowLoader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "WindowModule.h"

namespace fs = std::filesystem;

namespace {

// The folder of the running program's file, ending with "/"; empty when the
// system does not tell. No application object exists yet to ask.
std::string RunningProgramFolder() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::string();
    std::string folder = program.parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

std::string WindowModuleFile(const std::string& programFolder, const std::string& installedFolder,
                             const std::string& fileName) {
    const fs::path beside = fs::path(programFolder) / fileName;
    std::error_code error;
    if (fs::exists(beside, error)) return beside.string();
    return (fs::path(programFolder) / installedFolder / fileName).lexically_normal().string();
}

int RunWindowModule(int argc, char** argv, std::ostream& err) {
    const std::string file = WindowModuleFile(RunningProgramFolder(), QUILLMARK_WINDOW_MODULE_DIR,
                                              QUILLMARK_WINDOW_MODULE);
    // Loaded whole at once, so that a missing library is reported here and
    // not when the window first needs it; its symbols stay its own.
    void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto windowMain =
        module == nullptr ? nullptr
                          : reinterpret_cast<TWindowMain>(::dlsym(module, kWindowEntryPoint));
    if (windowMain == nullptr) {
        const char* reason = ::dlerror();
        err << "quillmark: cannot load the window from " << file << ": "
            << (reason != nullptr ? reason : "no entry point") << "\n";
        return 1;
    }
    // The module stays loaded until the process ends: objects it made may
    // still be destroyed at exit.
    return windowMain(argc, argv);
}
