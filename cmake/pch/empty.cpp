// The precompiled header owners compile this empty file.
