// Shared libraries of the system opened when a run first needs them, so that a run
// that never uses them does not pay for loading them (and all they depend on) at
// start-up.
#pragma once

#include <string>

namespace vx {

/// An opened system library. It stays loaded to the end of the process: what its
/// functions start (threads, handlers at exit) may outlive any one caller.
struct SystemLibrary {
    std::string soname;
    void* handle = nullptr;
};

/// Opens the library by its soname, which the loader looks up in the system's library
/// directories; a name with a slash (a path) is refused. Throws RunFailure
/// "<soname> cannot be loaded: <the loader's reason>".
SystemLibrary openSystemLibrary(const std::string& soname);

/// The address of one of the library's functions. Throws RunFailure
/// "<soname> has no function <name>".
void* libraryFunction(const SystemLibrary& library, const char* name);

/// The same, as a pointer of the function's own type (decltype(&function)).
template <class Function>
Function libraryFunction(const SystemLibrary& library, const char* name) {
    return reinterpret_cast<Function>(libraryFunction(library, name));
}

}  // namespace vx
