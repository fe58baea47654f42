#pragma once

// Start-up of linkmgr: banner, pid log, the four tasks, then idles for ever.
[[noreturn]] void linkmgr_main();
