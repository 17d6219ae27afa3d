// The source of a library with no files of its own yet: the build gives it
// to module folders that are still empty.
