// Tonebird, a small internet-radio player.

#include "app/program.h"

int main(int argc, char *argv[])
{
    return tonebird::runProgram(argc, argv);
}
