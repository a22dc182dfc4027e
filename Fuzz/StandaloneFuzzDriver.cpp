// Runs a fuzz target without libFuzzer: every file of the seed corpus, then a
// fixed number of seeded mutations of them. Used where the compiler has no
// libFuzzer, so the targets still run in every test build.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Stands in for the fuzzing engine by calling the two entry points declared here, which the linked
// target defines. The corpus is loaded into memory first, the target is initialised once, and then
// the unchanged inputs run before the mutated ones, all in one process. A target reports failure
// by trapping, which ends the process, so the summary line is reached only when no input did.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::string> ReadCorpus(const std::filesystem::path& directory) {
    std::vector<std::string> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::ifstream file(entry.path(), std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return inputs;
}

std::string Mutate(std::string input, std::mt19937& random) {
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < edits; ++i) {
        // An empty input would make this a modulo by zero; position 0 is still valid for the
        // inserting cases.
        const std::size_t at = input.empty() ? 0 : random() % input.size();
        switch (random() % 5) {
            case 0:
                if (!input.empty())
                    input[at] = static_cast<char>(random());
                break;
            case 1:
                input.insert(at, 1, "0123456789,- \nXY#+.BP"[random() % 21]);
                break;
            case 2:
                if (!input.empty())
                    input.erase(at, 1 + random() % 16);
                break;
            case 3:
                // The + 1 lets the copy start at the very end, giving an empty piece, and keeps
                // the modulo non-zero for empty input.
                input.insert(at, input.substr(random() % (input.size() + 1), random() % 64));
                break;
            default:
                input.insert(at, std::to_string(static_cast<int>(random()) * (random() % 2 ? 1 : -1)));
                break;
        }
    }
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " CORPUS_DIR MUTATIONS\n";
        return 2;
    }
    const std::vector<std::string> corpus = ReadCorpus(argv[1]);
    const long mutations = std::strtol(argv[2], nullptr, 10);
    LLVMFuzzerInitialize(&argc, &argv);
    for (const std::string& input : corpus) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
    // The fixed seed repeats the same draws each run, but directory_iterator's unspecified order
    // decides which file an index picks.
    std::mt19937 random(12345);
    for (long i = 0; i < mutations && !corpus.empty(); ++i) {
        const std::string input = Mutate(corpus[random() % corpus.size()], random);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
    // A target may have set failbit on std::cout to silence its logging, which would swallow the
    // summary too.
    std::cout.clear();
    std::cout << "ran " << corpus.size() << " corpus inputs and " << mutations << " mutations\n";
    return 0;
}
