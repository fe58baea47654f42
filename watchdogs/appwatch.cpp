// appwatch: restarts the device's sibling programs when they are gone.
#include "app_watch.h"

int main() { appwatch_main(); }
