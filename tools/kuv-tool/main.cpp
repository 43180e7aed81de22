// kuv-tool: the installer's command line for scripted workshop jobs.
#include "Command.h"

int main(int argc, char** argv) { return kuv::tool::RunCommandLine(argc, argv); }
