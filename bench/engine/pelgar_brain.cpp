// The engine as a Piskvork brain: pelgar_brain [level 1|2|3]
#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "pbrain/pbrain.h"

int main(int argc, char **argv)
{
    const int level = argc > 1 ? std::atoi(argv[1]) : 3;
    return engine::RunPbrain(std::cin, std::cout, engine::Level(std::clamp(level, 1, 3)));
}
