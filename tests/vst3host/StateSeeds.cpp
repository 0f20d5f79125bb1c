// flintwick-state-seeds OUT_DIR SEED...: the state blocks the hardening seeds stand for
// (StateSeed.h), one file each in OUT_DIR under the seed's name; a compact seed also as NAME-x10
// and NAME-x100, its repeat count ten and a hundred times over (tens and hundreds of thousands
// of levels where the seed nests, below and beyond the largest block a state may be), for the
// VST3 host checks to load into either system's VST3.
#include "StateSeed.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
bool write (const std::string& path, const std::string& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out.write (bytes.data(), (std::streamsize) bytes.size());
    return out.good();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fputs ("usage: flintwick-state-seeds OUT_DIR SEED...\n", stderr);
        return 2;
    }

    const std::string outDir = argv[1];
    for (int i = 2; i < argc; ++i)
    {
        std::ifstream in (argv[i], std::ios::binary);
        const std::vector<char> seed ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        std::string name = argv[i];
        name = name.substr (name.find_last_of ("/\\") + 1);
        const auto* data = reinterpret_cast<const std::uint8_t*> (seed.data());

        const auto compact = ! seed.empty() && seed[0] == '*';
        auto written = in.is_open() && write (outDir + "/" + name, flintwick::test::stateBlockOfSeed (data, seed.size()));
        for (const std::size_t times : { 10, 100 })
            written = written
                      && (! compact
                          || write (outDir + "/" + name + "-x" + std::to_string (times),
                                    flintwick::test::stateBlockOfSeed (data, seed.size(), times)));

        if (! written)
        {
            std::fprintf (stderr, "%s: not read, or its blocks not written to %s\n", argv[i], outDir.c_str());
            return 1;
        }
    }
    return 0;
}
