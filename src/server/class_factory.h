// The one factory of Func: every CreateInstance makes a new object, and all
// of them share the driver state. The server is in use while objects live,
// the factory is locked, or a client holds other objects of the library.
#pragma once

#include <atomic>
#include <functional>

#include "server/platform.h"

namespace dax::server {

// Counts live Func objects.
void CountObject(bool created);
// True while the library must stay loaded (DllCanUnloadNow).
bool ServerInUse();

class ClassFactory final : public IClassFactory {
 public:
  // Makes the object's own IUnknown with one reference; may throw.
  using Creator = std::function<IUnknown*(IUnknown* outer)>;
  // Shows why an object could not be created.
  using Reporter = std::function<void(const char* message)>;

  // Objects of the class; types must outlive the factory.
  explicit ClassFactory(const ClassTypes& types);
  explicit ClassFactory(Creator creator, Reporter reporter = platform::ShowCreationError);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // When making the object raises, the reporter shows the message ("DAX
  // Error") and the call fails with E_UNEXPECTED.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  ~ClassFactory() = default;

  std::atomic<ULONG> refs_{1};
  Creator creator_;
  Reporter reporter_;
};

}  // namespace dax::server
