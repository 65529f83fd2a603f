// Without libFuzzer (gcc builds) a fuzz target runs as an ordinary test over deterministic
// pseudo-random inputs, so the sanitizer presets exercise it too. The first byte is kept small:
// the targets read it as a message type.
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main() {
    std::mt19937 random(20261212);
    std::vector<std::uint8_t> input;
    const int rounds = 200000;
    for (int round = 0; round < rounds; ++round) {
        input.resize(random() % 40);
        for (std::uint8_t& byte : input) byte = static_cast<std::uint8_t>(random());
        // Mostly short inputs with small state bytes and types, where the edge cases live.
        if (!input.empty()) input[0] = static_cast<std::uint8_t>(random() % 13);
        if (input.size() > 6 && random() % 2) input[6] = static_cast<std::uint8_t>(random() % 256);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%d inputs decoded\n", rounds);
    return 0;
}
