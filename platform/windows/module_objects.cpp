// The module's object and lock counts.
#include "platform/windows/module_objects.h"

#include <atomic>

namespace tallyleaf::platform {
namespace {

std::atomic<long> objects{0};
std::atomic<long> locks{0};

}  // namespace

ModuleObject::ModuleObject() { ++objects; }
ModuleObject::~ModuleObject() { --objects; }

void LockModule() { ++locks; }
void UnlockModule() { --locks; }

bool ModuleCanUnload() { return objects.load() == 0 && locks.load() == 0; }

}  // namespace tallyleaf::platform
