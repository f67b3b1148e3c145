// The shared core is the whole vostrel_core archive; this file only gives the target a source.
