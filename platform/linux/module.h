// Backend modules: the parts of the Linux programs that pull in large library stacks (GIO and the
// accessibility bus; ICU; cairo and pango) are shared objects that a program opens the first time it
// calls into them, so that a command which never calls them does not pay for loading those stacks.
//
// A module is described by one list of the seam functions it implements, one line per function:
//
//   #define VELMORA_EXAMPLE_FUNCTIONS(X) X(ReturnType, name::space, functionName, (Type1 a, Type2 b), (a, b)) ...
//
// From that list the program gets a forwarder per function (VELMORA_MODULE_FORWARDERS), which opens the
// module on first use and calls through its table, and the module exports that table
// (VELMORA_MODULE_ENTRY). Adding a function to a module is one line in its list. Tests link the same
// sources directly and use neither.
#pragma once

namespace platform::modules {

// The table that `entryName` of `fileName` returns. The module is looked for in lib/velmora beside the
// program's bin directory (where the build and the package put it), opened once and never closed. A
// program whose module cannot be opened is broken as installed: it says so on standard error and exits
// with status 1.
const void* load(const char* fileName, const char* entryName);

}  // namespace platform::modules

#define VELMORA_MODULE_TABLE_MEMBER(ret, ns, name, params, args) ret(*name) params;
#define VELMORA_MODULE_TABLE_ENTRY(ret, ns, name, params, args) &ns::name,
#define VELMORA_MODULE_FORWARDER(ret, ns, name, params, args) \
  ret ns::name params { return table().name args; }

// The table's type: one function pointer per function of the list.
#define VELMORA_MODULE_TABLE(Table, LIST) \
  struct Table {                          \
    LIST(VELMORA_MODULE_TABLE_MEMBER)     \
  };

// In the module: the one exported symbol, a C function giving the table.
#define VELMORA_MODULE_ENTRY(Table, LIST, entryName)                           \
  extern "C" __attribute__((visibility("default"))) const Table* entryName() { \
    static const Table table{LIST(VELMORA_MODULE_TABLE_ENTRY)};                \
    return &table;                                                             \
  }

// In the program: the forwarders, which open the module on the first call.
#define VELMORA_MODULE_FORWARDERS(Table, LIST, fileName, entryName)                                          \
  namespace {                                                                                                \
  const Table& table() {                                                                                     \
    static const Table* loaded = static_cast<const Table*>(::platform::modules::load(fileName, #entryName)); \
    return *loaded;                                                                                          \
  }                                                                                                          \
  }                                                                                                          \
  LIST(VELMORA_MODULE_FORWARDER)
