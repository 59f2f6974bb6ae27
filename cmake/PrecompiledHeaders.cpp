// Compiled only to build the precompiled header of a group of targets.
