// The one file of a precompiled-header carrier target (cmake/QdLibrary.cmake):
// the target exists to compile its precompiled headers, which other targets reuse.
