/*
 * Hands the command line to RunOrvana and returns its result as the exit code.
 */
#include "app/OrvanaApp.h"

int main(int argc, char** argv) {
    return RunOrvana(argc, argv);
}
