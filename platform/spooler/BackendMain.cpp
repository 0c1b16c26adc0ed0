/*
 * Hands the command line to BackendMain, whose result becomes the exit status.
 */
#include "spooler/Backend.h"

int main(int argc, char** argv) { return spooler::BackendMain(argc, argv); }
