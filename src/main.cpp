// The program's entry point: everything happens in run().
#include "app/run.hpp"

int main(int argc, char** argv) { return tovik::run(argc, argv); }
