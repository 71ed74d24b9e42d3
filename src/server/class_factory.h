// The class factory for Func and the server's object and lock counts.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "automation/interfaces.h"
#include "server/class_types.h"

namespace dax::server {

// Live objects and LockServer locks, for DllCanUnloadNow.
void CountObject(bool created);
bool ServerInUse();

class ClassFactory final : public IClassFactory {
 public:
  // Makes a new object and returns its own IUnknown with one reference;
  // may throw.
  using Creator = std::function<IUnknown*(IUnknown* outer)>;

  // Every CreateInstance makes a new Func object.
  explicit ClassFactory(const ClassTypes& types);
  explicit ClassFactory(Creator creator);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // When making the object raises, the message goes to standard error under
  // "DAX Error" and the call fails with E_UNEXPECTED.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  ~ClassFactory() = default;

  std::atomic<ULONG> refs_{1};
  Creator creator_;
};

}  // namespace dax::server
