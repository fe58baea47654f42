// dispcheck [N]: paints a test pattern on /dev/fbN (default /dev/fb2).
#include "dispcheck.h"

int main(int argc, char **argv) { return dispcheck_main(argc, argv); }
