// Runs the fuzz target once on each input named on the command line (files, or
// directories of files), for builds without libFuzzer: the corpus then still
// runs as an ordinary test, with whatever checking the build has.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool Replay(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 0;
    bool readable = true;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) {
                    readable = Replay(entry.path()) && readable;
                    ++runs;
                }
        } else {
            readable = Replay(path) && readable;
            ++runs;
        }
    }
    std::printf("replayed %d inputs\n", runs);
    // No input at all means the corpus went missing: that must not pass.
    return readable && runs > 0 ? 0 : 1;
}
