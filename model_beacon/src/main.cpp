/*
 * Hands the command line to program_main and returns its status.
 */
#include "run.hpp"

int main(int argc, char** argv) { return model_beacon::program_main(argc, argv); }
