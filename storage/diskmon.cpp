#include <stdio.h>

// Placeholder: this program is not part of the build yet.
int main() {
    fputs("diskmon: not available in this build\n", stderr);
    return 1;
}
