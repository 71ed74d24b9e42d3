/*
 * Creates Func objects for COM clients and keeps the two counts, live objects and factory locks,
 * that tell whether the server is in use. The creator and the reporter are passed in as functions;
 * the constructor taking ClassTypes supplies the real ones. The counts change through interlocked
 * operations, so calls may come from several threads.
 */
#include "server/win32/class_factory.h"

#include <exception>

#include "server/win32/func_object.h"

namespace dax::server {
namespace {

LONG live_objects = 0;
LONG server_locks = 0;

}  // namespace

void CountObject(bool created) {
  if (created)
    InterlockedIncrement(&live_objects);
  else
    InterlockedDecrement(&live_objects);
}

bool ServerInUse() {
  // Exchanging 0 for 0 changes nothing and serves as an atomic read.
  return InterlockedCompareExchange(&live_objects, 0, 0) != 0 ||
         InterlockedCompareExchange(&server_locks, 0, 0) != 0;
}

void ShowCreationError(const char* message) {
  MessageBoxA(nullptr, message, "DAX Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

// The creator captures types by reference, so types must outlive the factory.
ClassFactory::ClassFactory(const ClassTypes& types)
    : ClassFactory([&types](IUnknown* outer) { return FuncObject::Create(types, outer); },
                   ShowCreationError) {}

ClassFactory::ClassFactory(Creator creator, Reporter reporter)
    : creator_(std::move(creator)), reporter_(std::move(reporter)) {}

HRESULT ClassFactory::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ClassFactory::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

ULONG ClassFactory::Release() {
  const LONG left = InterlockedDecrement(&refs_);
  if (left == 0) delete this;
  // Uses the local copy, because refs_ is gone once the object is deleted.
  return static_cast<ULONG>(left);
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // An outer object can only ask for the inner object's own IUnknown.
  if (outer != nullptr && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  IUnknown* inner = nullptr;
  // C++ exceptions must not cross the COM boundary, so they are reported and become E_UNEXPECTED.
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
  // Drops the creation reference. After a successful query the count goes 1, 2, 1 and the caller
  // owns the object; after a refused one it goes 1, 0 and the object is destroyed.
  inner->Release();
  return hr;
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  if (lock) {
    InterlockedIncrement(&server_locks);
    return S_OK;
  }
  // An unlock without a lock must not leave the server in use for good.
  LONG count = InterlockedCompareExchange(&server_locks, 0, 0);
  // Retries when another thread changed the count in between. If two threads both read 1, one
  // stores 0 and the other sees 0 and stops.
  while (count > 0) {
    const LONG seen = InterlockedCompareExchange(&server_locks, count - 1, count);
    if (seen == count) break;
    count = seen;
  }
  return S_OK;
}

}  // namespace dax::server
