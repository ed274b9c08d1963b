// Tonebird, a small internet-radio player.

#include "app/player/playerprocess.h"

int main(int argc, char *argv[])
{
    return tonebird::runProgram(argc, argv);
}
