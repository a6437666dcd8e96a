// The parent project's own program, named like one of the library's test programs; it is no
// part of the library (whose sources are only those of its own tree).
#include <cstdio>

int main()
{
    std::printf("parent's own test_json\n");
    return 0;
}
