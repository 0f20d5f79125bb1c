// A Windows program that ends as it is told, for the check of how the Wine wrapper reads an
// ending: "exit N" returns N, "fault" writes through a null pointer, "fault-in-thread" does so
// on a second thread, "illegal" runs an undefined instruction, "abort" calls abort().
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
void writeThroughNull()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}
} // namespace

int main (int argc, char** argv)
{
    const char* how = argc > 1 ? argv[1] : "";

    if (std::strcmp (how, "exit") == 0 && argc > 2)
        return std::atoi (argv[2]);
    if (std::strcmp (how, "fault") == 0)
        writeThroughNull();
    if (std::strcmp (how, "fault-in-thread") == 0)
        std::thread (writeThroughNull).join();
    if (std::strcmp (how, "illegal") == 0)
        __builtin_trap();
    if (std::strcmp (how, "abort") == 0)
        std::abort();

    std::fprintf (stderr, "usage: %s exit N | fault | fault-in-thread | illegal | abort\n", argv[0]);
    return 2;
}
