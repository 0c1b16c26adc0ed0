/*
 * Hands the command line to AgentMain, whose result becomes the exit status.
 */
#include "spooler/Agent.h"

int main(int argc, char** argv) { return spooler::AgentMain(argc, argv); }
