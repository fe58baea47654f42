// screencap INPUT OUTPUT: saves a 1024x768 16-bit screen as a BMP file.
#include "screencap.h"

int main(int argc, char **argv) { return screencap_main(argc, argv); }
