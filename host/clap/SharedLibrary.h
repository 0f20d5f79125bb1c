#pragma once

#include <string>

/** The few calls the CLAP host makes to load a plug-in's file, on Linux (dlopen) and on
    Windows (LoadLibraryW), so that its code is the same on both. */
namespace flintwick::claphost::shared
{
/** The file loaded as a library with its symbols resolved now; null with the system's
    one-line reason in reason when it does not load. */
void* open (const std::string& path, std::string& reason);

/** The address of an exported symbol of a library that open gave; null when it has none. */
void* symbol (void* library, const char* name);

void close (void* library);

/** The file's absolute path with every "." and ".." (and, where the system says so, every
    link) resolved: one spelling for one file. The path as given when it cannot be resolved. */
std::string canonicalPath (const std::string& file);
} // namespace flintwick::claphost::shared
