// kuv-tool: the installer's command line for scripted workshop jobs.
#include "tools/kuv-tool/Command.h"

#include "common/platform/Console.h"

int main(int argc, char** argv) {
    kuv::platform::UseBinaryStandardStreams();  // texts leave exactly as on Linux
    return kuv::tool::RunCommandLine(argc, argv);
}
