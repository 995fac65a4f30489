// Makes one finding of the kind its argument names, so that the tests around
// it can tell the sanitizers are built in and that a finding fails the test
// it happens in.
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

volatile int sink;
void* volatile kept;

}  // namespace

int main(int argc, char** argv) {
    const char* kind = argc > 1 ? argv[1] : "";
    if (std::strcmp(kind, "heap-use-after-free") == 0) {
        int* values = new int[4]{1, 2, 3, 4};
        delete[] values;
        sink = values[argc % 4];
    } else if (std::strcmp(kind, "signed-integer-overflow") == 0) {
        volatile int big = INT_MAX;
        sink = big + argc;
    } else if (std::strcmp(kind, "leak") == 0) {
        kept = new char[64];
        kept = nullptr;
    } else {
        std::fprintf(stderr, "usage: canary heap-use-after-free|signed-integer-overflow|leak\n");
        return 2;
    }
    std::printf("no finding stopped the program\n");
    return 0;
}
