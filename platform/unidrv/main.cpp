/*
 * Hands the process's arguments to PrintMain and returns its result as the exit status.
 */
#include "unidrv/PrintHost.h"

int main(int argc, char** argv) { return printhost::PrintMain(argc, argv); }
