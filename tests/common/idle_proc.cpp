#include <unistd.h>

// Waits to be killed; its argument vector is whatever the test gave it.
int main() {
    for (;;) pause();
}
