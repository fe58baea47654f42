// Broken pipes end no daemon.
#pragma once

// A write to a reader that went away (a closed standard output, a relay that
// hung up) then fails with EPIPE instead of killing the process. SIGPIPE is
// caught by a handler that does nothing rather than ignored: a caught signal
// goes back to its default in every program the daemon starts, an ignored one
// would stay ignored there. 0, or -1 (errno set).
int sigpipe_survive();
