// mediamon's copy of the mount table: read again only when the kernel
// reports a change (media_os().mounts_changed()), so a quiet pass reads no
// table at all.
#pragma once

// The line search over the kept copy: 1 when some line of "/proc/mounts" contains
// text, else 0 (also when the table cannot be read; a failed read is tried
// again at the next call).
int media_mounts_contain(const char *text);
