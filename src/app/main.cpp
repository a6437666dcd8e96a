// The console test program: constructs what the library offers and prints its version.
#include <cstdio>

#include "app/DoNothing.h"

int main()
{
    DoNothing();
    return 0;
}
