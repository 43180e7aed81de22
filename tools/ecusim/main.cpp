// kuv-ecusim: serves a simulated ECU on a pseudo-terminal.
#include "tools/ecusim/EcuSim.h"

int main() { return 1; }
