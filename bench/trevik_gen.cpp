// Writes a literate file for timing the tangler:
//   trevik_bench_gen FILE BYTES CHUNKS
// Chunk 0 is "main.c"; chunk k > 0 is "part k", included by chunk (k-1)/8,
// so the references nest about log8(CHUNKS) deep, each level indented by
// four more columns.  Every tenth chunk gets a second definition later in
// the file, and shift operators appear in the code as references to
// nothing.  Documentation and code lines fill each chunk to BYTES/CHUNKS.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: trevik_bench_gen FILE BYTES CHUNKS\n");
        return 1;
    }
    FILE *out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const long bytes = std::atol(argv[2]), chunks = std::atol(argv[3]);
    const long budget = bytes / chunks;
    std::string s;
    auto name = [](long k) { return k == 0 ? std::string("main.c") : "part " + std::to_string(k); };
    for (long k = 0; k < chunks; k++) {
        size_t start = s.size();
        s += "Chunk " + std::to_string(k) + " computes one part of the result from the parts it\n"
             "includes; the text here stands for its documentation.\n\n";
        s += "<<" + name(k) + ">>=\n";
        for (long c = 8 * k + 1; c <= 8 * k + 8 && c < chunks; c++)
            s += "    <<" + name(c) + ">>\n";
        for (int line = 0; s.size() - start < size_t(budget) - 2; line++) {
            if (line % 5 == 4)
                s += "    mask = bits << 3 | flags >> 1;\n";
            else
                s += "    value_" + std::to_string(k) + " += step(" + std::to_string(line) + ");\n";
        }
        s += "@\n";
        if (k % 10 == 1)
            s += "More about chunk " + std::to_string(k - 1) + ".\n<<" + name(k - 1) +
                 ">>=\n    finish(" + std::to_string(k - 1) + ");\n@\n";
        if (s.size() > (1 << 20)) {
            std::fwrite(s.data(), 1, s.size(), out);
            s.clear();
        }
    }
    std::fwrite(s.data(), 1, s.size(), out);
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
