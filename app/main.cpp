#include "app/run.h"

int main(int argc, char** argv) { return talmo::run(argc, argv); }
