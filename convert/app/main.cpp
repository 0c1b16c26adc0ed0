/*
 * Hands the command line to ConverterMain and exits with its result.
 */
#include "ConverterMain.h"

int main(int argc, char** argv) { return ConverterMain(argc, argv); }
