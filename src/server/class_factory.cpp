/*
 * Makes COM objects through a creator function and keeps the counts that tell whether the library
 * is in use. CreateInstance calls the creator, asks the new object for the wanted interface, then
 * drops its own reference and leaves the caller's. The object and lock counts are shared by all
 * factories; a factory's own reference count is added to neither.
 */
#include "server/class_factory.h"

#include <exception>

#include "server/func_object.h"

namespace dax::server {
namespace {

std::atomic<long> live_objects{0};
std::atomic<long> server_locks{0};

}  // namespace

void CountObject(bool created) {
  if (created)
    ++live_objects;
  else
    --live_objects;
}

bool ServerInUse() {
  return live_objects.load() != 0 || server_locks.load() != 0 || platform::LibraryObjectsHeld();
}

ClassFactory::ClassFactory(const ClassTypes& types)
    : ClassFactory([&types](IUnknown* outer) { return FuncObject::Create(types, outer); }) {}

ClassFactory::ClassFactory(Creator creator, Reporter reporter)
    : creator_(std::move(creator)), reporter_(std::move(reporter)) {}

HRESULT ClassFactory::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (platform::SameIid(riid, IID_IUnknown) || platform::SameIid(riid, IID_IClassFactory)) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ClassFactory::AddRef() {
  return ++refs_;
}

ULONG ClassFactory::Release() {
  // Kept in a local because no member may be read after the delete.
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // An outer object can only ask for the inner object's own IUnknown.
  if (outer != nullptr && !platform::SameIid(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  IUnknown* inner = nullptr;
  // Exceptions must not cross a COM call, so they end here as a result code.
  try {
    inner = creator_(outer);
  } catch (const std::exception& e) {
    reporter_(e.what());
    return E_UNEXPECTED;
  } catch (...) {
    reporter_("The object could not be created");
    return E_UNEXPECTED;
  }
  if (inner == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = inner->QueryInterface(riid, object);
  // If the interface was refused, this drops the creator's one reference and the object goes away.
  inner->Release();
  return hr;
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  if (lock) {
    ++server_locks;
    return S_OK;
  }
  // An unlock without a lock must not leave the server in use for good.
  long count = server_locks.load();
  // A failed exchange reloads count, so of two unlocks racing for one lock, the loser sees 0 and
  // stops.
  while (count > 0 && !server_locks.compare_exchange_weak(count, count - 1)) {
  }
  return S_OK;
}

}  // namespace dax::server
