/*
 * Opens a dynamic library, finds its symbols, closes it and gives its path one spelling, with a
 * Windows and a POSIX body behind the same four functions. The handle from open travels to symbol
 * and close as an untyped pointer; nothing is remembered here, so the caller owns it and must be
 * done with every symbol before close.
 */
#include "SharedLibrary.h"

#include <cstdlib>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace flintwick::claphost::shared
{
#ifdef _WIN32
namespace
{
/** UTF-8 to the UTF-16 the Windows calls take. */
std::wstring wide (const std::string& text)
{
    // The length passed leaves out the terminator, so the count returned does too and fits the
    // string exactly; empty text gives 0 and an empty string.
    const auto length = MultiByteToWideChar (CP_UTF8, 0, text.data(), (int) text.size(), nullptr, 0);
    std::wstring result ((size_t) length, L'\0');
    MultiByteToWideChar (CP_UTF8, 0, text.data(), (int) text.size(), result.data(), length);
    return result;
}

std::string narrow (const std::wstring& text)
{
    const auto length = WideCharToMultiByte (CP_UTF8, 0, text.data(), (int) text.size(), nullptr, 0, nullptr, nullptr);
    std::string result ((size_t) length, '\0');
    WideCharToMultiByte (CP_UTF8, 0, text.data(), (int) text.size(), result.data(), length, nullptr, nullptr);
    return result;
}

std::string lastErrorText()
{
    // Read before any other system call can overwrite it.
    const auto code = GetLastError();
    char* message = nullptr;
    FormatMessageA (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                    reinterpret_cast<char*> (&message), 0, nullptr);
    std::string text = message != nullptr ? message : "error " + std::to_string (code);
    LocalFree (message);

    // System messages end in a line break, which would spoil a one-line reason.
    while (! text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();

    return text;
}
} // namespace

void* open (const std::string& path, std::string& reason)
{
    // Its own folder searched first for what the library itself loads, as hosts load plug-ins.
    auto* library = LoadLibraryExW (wide (path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);

    if (library == nullptr)
        reason = lastErrorText();

    return static_cast<void*> (library);
}

void* symbol (void* library, const char* name) { return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (library), name)); }

void close (void* library) { FreeLibrary (static_cast<HMODULE> (library)); }

std::string canonicalPath (const std::string& file)
{
    const auto given = wide (file);
    // With no buffer the call returns the size including the terminator, the second call the
    // length without it: 13, then 12, for a path of 12 characters, hence the resize.
    const auto length = GetFullPathNameW (given.c_str(), 0, nullptr, nullptr);

    if (length == 0)
        return file;

    std::wstring full (length, L'\0');
    full.resize (GetFullPathNameW (given.c_str(), length, full.data(), nullptr));
    return narrow (full);
}
#else
void* open (const std::string& path, std::string& reason)
{
    // RTLD_NOW makes a missing symbol fail here, not at a later call; RTLD_LOCAL keeps the
    // library's symbols from resolving those of libraries loaded later.
    auto* library = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
        reason = dlerror();

    return library;
}

void* symbol (void* library, const char* name) { return dlsym (library, name); }

void close (void* library) { dlclose (library); }

std::string canonicalPath (const std::string& file)
{
    // Given no buffer, realpath allocates one that must be freed; it returns null for a file that
    // does not exist, and the path is then kept as given.
    char* resolved = realpath (file.c_str(), nullptr);
    const std::string path = resolved != nullptr ? resolved : file;
    std::free (resolved);
    return path;
}
#endif
} // namespace flintwick::claphost::shared
