// Tonebird's window process: started by the player, never by hand.

#include "app/window/windowprocess.h"

int main(int argc, char *argv[])
{
    return tonebird::runWindowProcess(argc, argv);
}
