// Runs the fuzz target without libFuzzer: on each file named on the command
// line (the saved inputs that once found faults), or, given "--random SECONDS
// SEED", on seeded random inputs until the time is up. Any broken invariant
// aborts with a message.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
  if (argc == 4 && std::strcmp(argv[1], "--random") == 0) {
    const double seconds = std::atof(argv[2]);
    std::mt19937_64 gen(std::strtoull(argv[3], nullptr, 10));
    const auto stop = std::chrono::steady_clock::now() +
                      std::chrono::duration<double>(seconds);
    std::vector<uint8_t> buf(41);
    long runs = 0;
    while (std::chrono::steady_clock::now() < stop) {
      for (int j = 0; j < 1000; ++j, ++runs) {
        for (auto &b : buf) b = static_cast<uint8_t>(gen());
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
      }
    }
    std::printf("random inputs: %ld run, no invariant broken\n", runs);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    FILE *f = std::fopen(argv[i], "rb");
    if (!f) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 2;
    }
    std::vector<uint8_t> buf;
    int c;
    while ((c = std::fgetc(f)) != EOF) buf.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    LLVMFuzzerTestOneInput(buf.data(), buf.size());
  }
  std::printf("%d saved inputs replayed, no invariant broken\n", argc - 1);
  return 0;
}
