// Sleeps for the given seconds (default 30): a program whose instances the tests count.
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    sleep(argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 30u);
    return 0;
}
