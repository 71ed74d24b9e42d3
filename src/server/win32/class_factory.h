// The one factory of Func: every CreateInstance makes a new object, and all
// of them share the driver state. The server is in use while objects live or
// the factory is locked.
#pragma once

#include <unknwn.h>
#include <windows.h>

#include <functional>

#include "server/win32/class_types.h"

namespace dax::server {

// Counts live Func objects.
void CountObject(bool created);
// True while an object lives or the factory is locked.
bool ServerInUse();

class ClassFactory final : public IClassFactory {
 public:
  // Makes the object's own IUnknown with one reference; may throw.
  using Creator = std::function<IUnknown*(IUnknown* outer)>;
  // Shows why an object could not be created.
  using Reporter = std::function<void(const char* message)>;

  explicit ClassFactory(const ClassTypes& types);
  ClassFactory(Creator creator, Reporter reporter);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  ~ClassFactory() = default;

  LONG refs_ = 1;
  Creator creator_;
  Reporter reporter_;
};

// The message box captioned "DAX Error".
void ShowCreationError(const char* message);

}  // namespace dax::server
