#include "frame/system_library.h"

#ifndef _WIN32
#include <dlfcn.h>

#include "frame/failure.h"

namespace vx {

namespace {

std::string loaderReason() {
    const char* reason = ::dlerror();
    return reason != nullptr ? reason : "no reason given";
}

}  // namespace

SystemLibrary openSystemLibrary(const std::string& soname) {
    if (soname.empty() || soname.find('/') != std::string::npos)
        throw RunFailure(soname + " cannot be loaded: only a library's soname is looked up, not a path");
    // RTLD_NOW: the library's own references are resolved now, so a broken installation
    // fails here and not in the middle of a call.
    void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw RunFailure(soname + " cannot be loaded: " + loaderReason());
    return {soname, handle};
}

void* libraryFunction(const SystemLibrary& library, const char* name) {
    ::dlerror();
    void* address = ::dlsym(library.handle, name);
    if (address == nullptr) throw RunFailure(library.soname + " has no function " + name);
    return address;
}

}  // namespace vx
#endif
