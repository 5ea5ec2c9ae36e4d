#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/module.h"

namespace platform::modules {
namespace {

// lib/velmora beside the bin directory of the running program: /usr/bin -> /usr/lib/velmora in the
// package, BUILD/bin -> BUILD/lib/velmora in a build tree. Found from the executable itself so that the
// program needs no search path, environment or configuration.
std::string moduleDirectory() {
  std::string exe(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", exe.data(), exe.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= exe.size()) return "";
  exe.resize(static_cast<std::size_t>(length));
  const std::size_t slash = exe.rfind('/');
  return exe.substr(0, slash == std::string::npos ? 0 : slash) + "/../lib/velmora/";
}

[[noreturn]] void brokenInstall(const std::string& what) {
  std::fprintf(stderr, "velmora: cannot load a part of the program: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace

const void* load(const char* fileName, const char* entryName) {
  const std::string path = moduleDirectory() + fileName;
  // RTLD_NOW: a symbol the module misses shows here, once, instead of in the middle of a command.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) brokenInstall(dlerror());
  using Entry = const void* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, entryName));
  if (!entry) brokenInstall(path + ": no " + entryName);
  return entry();
}

}  // namespace platform::modules
