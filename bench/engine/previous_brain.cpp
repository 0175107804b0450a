// The engine as it was before its last round of tuning, as a Piskvork brain:
// previous_brain [level 1|2|3]
#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "previous/pbrain.h"

int main(int argc, char **argv)
{
    const int level = argc > 1 ? std::atoi(argv[1]) : 3;
    return previous::RunPbrain(std::cin, std::cout, previous::Level(std::clamp(level, 1, 3)));
}
