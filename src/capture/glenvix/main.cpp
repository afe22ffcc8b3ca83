#include "capture/glenvix/capture_request.h"
#include "capture/glenvix/glenvix_program.h"

int main(int argc, char** argv) { return runGlenvix(joinedArguments(argc, argv)); }
