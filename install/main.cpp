/*
 * Passes the program's arguments to InstallerMain and returns its status.
 */
#include "Unit1.h"

int main(int argc, char** argv) { return InstallerMain(argc, argv); }
