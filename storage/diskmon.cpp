// diskmon: watches the SATA disk's mount.
#include "ata_check.h"

int main() { diskmon_main(); }
