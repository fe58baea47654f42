#include "main_loop.h"

int main(int, char **) { wlanmgr_main(); }
