// The pid log: which kernel thread of linkmgr is which task.
#pragma once

// Removes whatever is at "/tmp/pidlog.txt" without following a link, creates
// the log afresh (O_EXCL | O_NOFOLLOW) for appending and creates its guard.
void pidlog_open();
// Appends "pid:<tid>\tname:<name>\n"; nothing when name is null or the log is not open.
void pidlog_write(const char *name);
